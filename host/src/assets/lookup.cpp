/*
 * Turns a request path into asset bytes. resolve walks the request's fallback keys and finds each
 * one in the perfect-hash table. It Brotli-decodes the entry's stream into a buffer sized from the
 * table, then makes HTML pages valid UTF-8.
 */
#include "assets/lookup.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "assets/perfect_hash.hpp"
#include "assets/request.hpp"
#include "support/logging.hpp"
#include "support/utf8.hpp"

namespace assets {
namespace {

constexpr std::string_view kLogTarget = "assets";

// Lets unique_ptr destroy the decoder instance on every return path of decode_stream.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::vector<std::uint8_t>> decode_entry(const Entry& entry) {
  return decode_stream({entry.stream, static_cast<std::size_t>(entry.stream_size)},
                       static_cast<std::size_t>(entry.size));
}

// Valid UTF-8 is left untouched without a copy; otherwise the bytes are replaced by the lossy
// conversion's output.
void make_text(std::vector<std::uint8_t>& bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (support::is_valid_utf8(view)) return;
  const std::string text = support::to_utf8_lossy(view);
  bytes.assign(text.begin(), text.end());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream, std::size_t expected) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  // The decoder writes straight into the buffer. With the right size that is the only
  // pass over the bytes; a stream that turns out longer doubles the buffer, a shorter one
  // shrinks it in place.
  std::vector<std::uint8_t> out(std::max<std::size_t>(expected, 1));
  std::size_t written = 0;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out as it writes, so the bytes produced so far equal the buffer
    // size minus the space still free; resizing keeps those bytes.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the stream's end
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream) {
  return decode_stream(stream, stream.size());
}

std::optional<Found> resolve(const Table& table, std::string_view request_path) {
  const auto keys = fallback_keys(request_path);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A missing entry and an entry whose stream fails to decode both move on to the next key; only
    // a decoded entry ends the search.
    if (const Entry* entry = find(table, keys[i])) {
      if (auto bytes = decode_entry(*entry)) {
        if (keys[i].ends_with(".html")) make_text(*bytes);
        return Found{.key = keys[i], .entry = entry, .bytes = std::move(*bytes)};
      }
    }
    // Logged only between keys, so a failure on the last key is silent and resolve returns none.
    if (i + 1 < keys.size()) {
      logging::debug(kLogTarget, "asset `" + keys[i] + "` not found; fallback to " + keys[i + 1]);
    }
  }
  return std::nullopt;
}

}  // namespace assets
