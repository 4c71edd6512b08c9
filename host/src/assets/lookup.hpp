#pragma once
// Asset lookup: from a key, or a request path with its fallbacks, to uncompressed bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded.hpp"

namespace assets {

// Decodes one complete Brotli stream into a buffer of `expected` bytes (the size the table
// states), which grows when the stream is longer. None when the bytes are not exactly one
// complete, valid stream.
std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream, std::size_t expected);
// The same for a stream of unknown size: the buffer starts at the stream's size.
std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream);

struct Found {
  std::string key;     // the key that gave bytes
  const Entry* entry;  // the entry whose path is that key
  std::vector<std::uint8_t> bytes;
};

// Tries the request path's four keys in order; ".html" pages are read as UTF-8 text.
std::optional<Found> resolve(const Table& table, std::string_view request_path);

}  // namespace assets
