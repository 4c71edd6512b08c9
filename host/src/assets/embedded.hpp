#pragma once
// The embedded asset set: the asset table, the script digest list and the page digest map,
// all in the executable's read-only data. The record refers to that data; copying it
// copies no asset.

#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct Entry {
  const char* path;
  std::uint64_t path_size;
  const std::uint8_t* stream;  // one complete Brotli stream
  std::uint64_t stream_size;
  std::uint64_t size;  // of the uncompressed bytes, as packed: the first reservation of a decode
  std::string_view key() const { return {path, static_cast<std::size_t>(path_size)}; }
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// A hash-and-displace perfect hash map from asset path to stored stream.
struct Table {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;
};

enum class DigestKind : std::uint8_t { Script, Style };

struct Digest {
  DigestKind kind;
  std::string_view text;  // "'sha256-" + base64 + "'"
};

struct PageDigests {
  std::string_view path;
  std::span<const Digest> digests;
};

struct PageDigestMap {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const PageDigests> entries;
};

struct EmbeddedAssets {
  Table table;
  std::span<const Digest> script_digests;
  PageDigestMap page_digests;
};

// The set the build packed from the web build.
EmbeddedAssets embedded();

}  // namespace assets
