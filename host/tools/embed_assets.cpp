// varenta-embed: packs a web build into an asset table for the executable's read-only data.
//
//   varenta-embed --dir DIR --out OUT --cache CACHE --symbol NAME --function FUNCTION
//
// Every regular file under DIR is keyed by "/" and its relative path, which must keep the
// asset-path rules (the build is refused otherwise, naming the file). A link is followed
// when it leads to a file or folder inside DIR; anything else that is not a regular file or
// a folder refuses the build, and so does a DIR without "/index.html". Each distinct content
// is compressed once as one complete Brotli stream (see `compress`), in parallel, and kept
// in CACHE under its SHA-256 so that an unchanged file is never compressed again. OUT gets:
//   paths.bin, streams.bin  every path and every distinct stream, back to back
//   streams.list            the cache names of the streams in streams.bin, in order
//   blob.S                  pulls both into .rodata with .incbin, as NAME_paths and NAME_streams
//   table.cpp               the perfect hash, the entries and the script digests, defining
//                           assets::EmbeddedAssets assets::FUNCTION()
// A file is rewritten only when its bytes change, so an unchanged build recompiles nothing.
// Same input, same bytes out: nothing depends on timing, thread order or the clock.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/asset_path.hpp"
#include "assets/perfect_hash.hpp"
#include "assets/request.hpp"
#include "support/base64.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sha256 = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- Compression -------------------------------------------------------------------------
//
// Text (scripts, stylesheets, source maps, the page, WebAssembly) is compressed at the
// highest quality, 11, with a 4 MiB window (the decoder's memory stays small). Fonts and
// images are compressed already and quality 11 would spend seconds per file for nothing,
// so every file is first compressed at quality 1: when that saves less than 2 %, the file
// counts as incompressible and the quality-1 stream (mostly stored, uncompressed
// meta-blocks, which decode at copying speed) is kept.

constexpr int kTextQuality = 11;
constexpr int kProbeQuality = 1;
constexpr int kWindowBits = 22;
constexpr std::size_t kMinSavingPercent = 2;
// Part of every cache file name: a change of the settings above must change it.
constexpr std::string_view kCacheTag = "q11-q1-2pct-w22";

Bytes brotli(const Bytes& input, int quality) {
  Bytes out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(input.size()), 64));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, input.size(), input.data(), &size,
                             out.data())) {
    throw Failure("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

Bytes compress(const Bytes& input) {
  Bytes fast = brotli(input, kProbeQuality);
  if (fast.size() * 100 >= input.size() * (100 - kMinSavingPercent)) return fast;
  return brotli(input, kTextQuality);
}

// --- Files -------------------------------------------------------------------------------

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Failure("cannot read " + path.string());
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw Failure("cannot read " + path.string());
  return bytes;
}

void write_file(const fs::path& path, const Bytes& bytes) {
  // Written beside and renamed, so no reader ever sees half a file.
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Failure("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

void write_if_changed(const fs::path& path, const Bytes& bytes) {
  std::error_code ec;
  if (fs::file_size(path, ec) == bytes.size() && !ec && read_file(path) == bytes) return;
  write_file(path, bytes);
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs work(i) for every i below n on every core.
template <class Work>
void parallel_for(std::size_t n, Work work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const unsigned threads = std::max(
      1u, std::min<unsigned>(std::thread::hardware_concurrency(), static_cast<unsigned>(std::max<std::size_t>(n, 1))));
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < n; i = next++) {
        try {
          work(i);
        } catch (...) {
          std::lock_guard lock(failure_mutex);
          if (!failure) failure = std::current_exception();
        }
      }
    });
  }
  pool.clear();  // joins
  if (failure) std::rethrow_exception(failure);
}

std::string hex(const Sha256& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// --- The web build -----------------------------------------------------------------------

struct Asset {
  std::string path;  // "/" + the relative path
  Sha256 sha256{};
  Bytes bytes;             // kept only for the start page and for contents not yet in the cache
  std::uint64_t size = 0;  // uncompressed
  std::size_t stream = 0;  // index of its stored stream
};

std::string cache_name(const Sha256& sha256) { return hex(sha256) + "-" + std::string(kCacheTag) + ".br"; }

Failure refusal(const fs::path& path, const std::string& why) {
  return Failure("refusing to pack " + path.string() + ": " + why);
}

// True when `path` is `root` or lies below it; both canonical.
bool within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The canonical path that the link `link` leads to, which must lie inside the web build.
fs::path link_target(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  if (ec == std::errc::too_many_symbolic_link_levels) throw refusal(link, "it is a loop of links");
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    throw refusal(link, "it is a link that leads nowhere");
  }
  if (ec) throw Failure("cannot follow the link " + link.string() + ": " + ec.message());
  if (!within(target, root)) throw refusal(link, "it is a link to " + target.string() + ", outside the web build");
  return target;
}

// Adds every file under `folder`, whose asset path is `prefix` ("" at the top), to `assets`.
// `open` holds the canonical paths of the folders being walked, `folder`'s last: a link back
// to one of them is a loop.
void walk(const fs::path& folder, const std::string& prefix, const fs::path& root, std::vector<fs::path>& open,
          std::vector<Asset>& assets) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end{}; !ec && it != end; it.increment(ec)) {
    const fs::path& item = it->path();
    const std::string path = prefix + "/" + item.filename().string();
    fs::file_status status = it->symlink_status(ec);
    if (ec) throw Failure("cannot read " + item.string() + ": " + ec.message());
    fs::path real = open.back() / item.filename();
    if (fs::is_symlink(status)) {
      real = link_target(item, root);
      status = fs::status(real, ec);
      if (ec) throw Failure("cannot read " + real.string() + ": " + ec.message());
    }
    if (fs::is_directory(status)) {
      if (std::find(open.begin(), open.end(), real) != open.end()) {
        throw refusal(item, "it is a link to " + real.string() + ", a folder that holds it, so a loop");
      }
      open.push_back(real);
      walk(item, path, root, open, assets);
      open.pop_back();
    } else if (fs::is_regular_file(status)) {
      if (auto problem = assets::asset_path_problem(path)) {
        throw refusal(item, "its asset path \"" + path + "\" breaks the rules: " + *problem);
      }
      assets.push_back(Asset{.path = path});
    } else {
      throw refusal(item, "it is neither a regular file nor a folder");
    }
  }
  if (ec) throw Failure("cannot read the folder " + folder.string() + ": " + ec.message());
}

// Every file under `dir`, sorted by path, with its SHA-256.
std::vector<Asset> read_web_build(const fs::path& dir, const fs::path& cache) {
  if (!fs::is_directory(dir)) throw Failure("the web build folder " + dir.string() + " does not exist");
  const fs::path root = fs::canonical(dir);
  std::vector<fs::path> open{root};
  std::vector<Asset> assets;
  walk(dir, "", root, open, assets);
  if (std::none_of(assets.begin(), assets.end(), [](const Asset& a) { return a.path == "/index.html"; })) {
    throw Failure("the web build " + dir.string() +
                  " has no index.html, the start page that every request falls "
                  "back to");
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
  parallel_for(assets.size(), [&](std::size_t i) {
    Asset& asset = assets[i];
    Bytes bytes = read_file(dir / asset.path.substr(1));
    crypto_hash_sha256(asset.sha256.data(), bytes.data(), bytes.size());
    asset.size = bytes.size();
    if (asset.path == "/index.html" || !fs::exists(cache / cache_name(asset.sha256))) asset.bytes = std::move(bytes);
  });
  return assets;
}

struct StoredStream {
  std::string name;  // its file in the cache
  std::uint64_t size = 0;
};

// The stored streams: one per distinct content, compressed unless the cache has it.
std::vector<StoredStream> stored_streams(std::vector<Asset>& assets, const fs::path& cache) {
  std::map<Sha256, std::size_t> index;
  std::vector<const Asset*> firsts;
  for (Asset& asset : assets) {
    auto [it, added] = index.try_emplace(asset.sha256, firsts.size());
    if (added) firsts.push_back(&asset);
    asset.stream = it->second;
  }

  fs::create_directories(cache);
  std::vector<StoredStream> streams(firsts.size());
  parallel_for(firsts.size(), [&](std::size_t i) {
    streams[i].name = cache_name(firsts[i]->sha256);
    const fs::path cached = cache / streams[i].name;
    if (!fs::exists(cached)) write_file(cached, compress(firsts[i]->bytes));
    streams[i].size = fs::file_size(cached);
  });

  // Streams of files that have gone or changed are dropped, so the cache stays the size of
  // one web build.
  std::set<std::string> used;
  for (const auto& stream : streams) used.insert(stream.name);
  for (const auto& item : fs::directory_iterator(cache)) {
    if (!used.contains(item.path().filename().string())) fs::remove(item.path());
  }
  return streams;
}

// streams.bin: the cached streams back to back. It is a function of their names in order,
// kept in streams.list, so an unchanged list leaves it untouched without reading it.
void write_stream_blob(const fs::path& out, const fs::path& cache, const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) list += name + "\n";
  const fs::path list_path = out / "streams.list";
  std::error_code ec;
  if (fs::exists(out / "streams.bin") && fs::file_size(list_path, ec) == list.size() && !ec &&
      read_file(list_path) == to_bytes(list)) {
    return;
  }
  const fs::path temp = out / "streams.bin.tmp";
  {
    std::ofstream blob(temp, std::ios::binary | std::ios::trunc);
    for (const auto& name : names) {
      const Bytes stream = read_file(cache / name);
      blob.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    if (!blob) throw Failure("cannot write " + temp.string());
  }
  fs::rename(temp, out / "streams.bin");
  write_file(list_path, to_bytes(list));
}

// The path of the page's first script element, or none.
std::optional<std::string> main_script(const std::vector<Asset>& assets) {
  auto page = std::find_if(assets.begin(), assets.end(), [](const Asset& a) { return a.path == "/index.html"; });
  if (page == assets.end()) return std::nullopt;
  const std::string_view html(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size());
  const std::size_t tag = html.find("<script");
  if (tag == std::string_view::npos) return std::nullopt;
  const std::string_view element = html.substr(tag, html.find('>', tag) - tag);
  const std::size_t src = element.find("src=\"");
  if (src == std::string_view::npos) return std::nullopt;
  const std::size_t start = src + 5;
  const std::size_t end = element.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return assets::lookup_key(element.substr(start, end - start));
}

bool is_script(std::string_view path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

// "'sha256-" + base64 of the SHA-256 + "'" for every script, the main script first.
std::vector<std::string> script_digests(const std::vector<Asset>& assets) {
  std::vector<const Asset*> scripts;
  for (const Asset& a : assets) {
    if (is_script(a.path)) scripts.push_back(&a);
  }
  if (auto main = main_script(assets)) {
    std::stable_partition(scripts.begin(), scripts.end(), [&](const Asset* a) { return a->path == *main; });
  }
  std::vector<std::string> digests;
  digests.reserve(scripts.size());
  for (const Asset* a : scripts) digests.push_back("'sha256-" + support::base64_encode(a->sha256) + "'");
  return digests;
}

// --- Output ------------------------------------------------------------------------------

struct Options {
  fs::path dir, out, cache;
  std::string symbol, function = "embedded";
};

std::string assembly(const Options& options) {
  auto quoted = [](const fs::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::ostringstream s;
  s << "/* Generated by varenta-embed; do not edit. */\n"
    << "  .section .rodata." << options.symbol << ",\"a\",@progbits\n";
  for (std::string_view part : {"paths", "streams"}) {
    const std::string name = options.symbol + "_" + std::string(part);
    s << "  .balign 16\n"
      << "  .globl " << name << "\n  .hidden " << name << "\n  .type " << name << ", @object\n"
      << name << ":\n  .incbin " << quoted(options.out / (std::string(part) + ".bin")) << "\n"
      << "  .size " << name << ", . - " << name << "\n";
  }
  s << "  .section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

// A path as the text of a line comment: control characters and "\" (which would splice
// the next line in) written as "\x" and two hexadecimal digits.
std::string comment_text(std::string_view path) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    } else {
      out += c;
    }
  }
  return out;
}

std::string table_source(const Options& options, const std::vector<Asset>& assets, const assets::PerfectHash& hash,
                         const std::vector<std::uint64_t>& path_offsets, std::uint64_t paths_size,
                         const std::vector<std::uint64_t>& stream_offsets, const std::vector<StoredStream>& streams,
                         std::uint64_t streams_size, const std::vector<std::string>& digests) {
  const std::string paths = options.symbol + "_paths";
  const std::string blob = options.symbol + "_streams";
  std::ostringstream s;
  s << "// Generated by varenta-embed; do not edit.\n"
    << "#include \"assets/embedded.hpp\"\n\n";
  if (!assets.empty()) {
    s << "extern \"C\" {\nextern const char " << paths << "[" << paths_size << "];\n"
      << "extern const std::uint8_t " << blob << "[" << streams_size << "];\n}\n\n";
  }
  s << "namespace {\n\n";
  if (!assets.empty()) {
    s << "constinit const assets::Displacement kDisplacements[] = {\n";
    for (const auto& d : hash.displacements) s << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    s << "};\n\n// In the order the perfect hash assigns.\nconstinit const assets::Entry kEntries[] = {\n";
    for (std::size_t slot = 0; slot < hash.order.size(); ++slot) {
      const Asset& a = assets[hash.order[slot]];
      s << "    {" << paths << " + " << path_offsets[slot] << ", " << a.path.size() << ", " << blob << " + "
        << stream_offsets[a.stream] << ", " << streams[a.stream].size << ", " << a.size << "},  // "
        << comment_text(a.path) << "\n";
    }
    s << "};\n\n";
  }
  if (!digests.empty()) {
    s << "constinit const assets::Digest kScriptDigests[] = {\n";
    for (const auto& d : digests) s << "    {assets::DigestKind::Script, \"" << d << "\"},\n";
    s << "};\n\n";
  }
  char seed[32];
  std::snprintf(seed, sizeof seed, "0x%016llxULL", static_cast<unsigned long long>(hash.seed));
  s << "}  // namespace\n\nnamespace assets {\n\n"
    << "EmbeddedAssets " << options.function << "() {\n"
    << "  return EmbeddedAssets{\n"
    << "      .table = {.seed = " << seed << ", .displacements = " << (assets.empty() ? "{}" : "kDisplacements")
    << ", .entries = " << (assets.empty() ? "{}" : "kEntries") << "},\n"
    << "      .script_digests = " << (digests.empty() ? "{}" : "kScriptDigests") << ",\n"
    << "      .page_digests = {.seed = " << seed << ", .displacements = {}, .entries = {}},\n"
    << "  };\n}\n\n}  // namespace assets\n";
  return s.str();
}

void pack(const Options& options) {
  std::vector<Asset> assets = read_web_build(options.dir, options.cache);
  const std::vector<StoredStream> streams = stored_streams(assets, options.cache);

  std::vector<std::string_view> keys;
  keys.reserve(assets.size());
  for (const Asset& a : assets) keys.push_back(a.path);
  const auto hash = assets::build_perfect_hash(keys);
  if (!hash) throw Failure("no perfect hash found for the asset paths");

  Bytes paths;
  std::vector<std::uint64_t> path_offsets;
  for (std::size_t index : hash->order) {
    path_offsets.push_back(paths.size());
    paths.insert(paths.end(), assets[index].path.begin(), assets[index].path.end());
  }
  // Streams in the order their first entry comes in the table.
  std::vector<std::string> blob_names;
  std::uint64_t blob_size = 0;
  std::vector<std::uint64_t> stream_offsets(streams.size(), UINT64_MAX);
  for (std::size_t index : hash->order) {
    const std::size_t stream = assets[index].stream;
    if (stream_offsets[stream] != UINT64_MAX) continue;
    stream_offsets[stream] = blob_size;
    blob_size += streams[stream].size;
    blob_names.push_back(streams[stream].name);
  }

  fs::create_directories(options.out);
  write_if_changed(options.out / "paths.bin", paths);
  write_stream_blob(options.out, options.cache, blob_names);
  write_if_changed(options.out / "blob.S", to_bytes(assembly(options)));
  write_if_changed(options.out / "table.cpp",
                   to_bytes(table_source(options, assets, *hash, path_offsets, paths.size(), stream_offsets, streams,
                                         blob_size, script_digests(assets))));
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--dir") {
      options.dir = fs::absolute(value);
    } else if (flag == "--out") {
      options.out = fs::absolute(value);
    } else if (flag == "--cache") {
      options.cache = fs::absolute(value);
    } else if (flag == "--symbol") {
      options.symbol = value;
    } else if (flag == "--function") {
      options.function = value;
    } else {
      throw Failure("unknown option " + std::string(flag));
    }
  }
  if (argc % 2 == 0 || options.dir.empty() || options.out.empty() || options.cache.empty() || options.symbol.empty()) {
    throw Failure("usage: varenta-embed --dir DIR --out OUT --cache CACHE --symbol NAME [--function NAME]");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (sodium_init() < 0) throw Failure("libsodium failed to initialise");
    pack(parse(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varenta-embed: %s\n", e.what());
    return 1;
  }
}
