/*
 * Maps a request address to asset-table keys. request_path isolates and decodes the path, and
 * fallback_keys normalizes four candidates with lookup_key for the lookup to try in order.
 */
#include "assets/request.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace assets {
namespace {

// The position of the first character of `s` that `pred` accepts, or the end.
template <class Pred>
std::size_t first_of(std::string_view s, std::size_t from, Pred pred) {
  return static_cast<std::size_t>(std::find_if(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), pred) -
                                  s.begin());
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both following characters must be hex digits, so "%zz" and a "%4" at the end stay literal.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string request_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, first_of(url, 0, [](char c) { return c == '?' || c == '#'; }));
  std::string_view raw = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view{};
  if (raw.ends_with('/')) raw.remove_suffix(1);
  // Decoding comes before lookup_key's split, so an encoded "/" or "\" also separates segments.
  std::string decoded = percent_decode(raw);
  if (!support::is_valid_utf8(decoded)) decoded = support::to_utf8_lossy(decoded);
  // An address outside the origin, or the origin itself with at most one "/", ends here as
  // "index.html".
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string lookup_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t start = 0;
  // The loop runs once past the last separator, where first_of returns the end and the segment is
  // empty. For example, "a//./b\c" gives "/a/b/c".
  while (start <= path.size()) {
    const std::size_t end = first_of(path, start, [](char c) { return c == '/' || c == '\\'; });
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::array<std::string, 4> fallback_keys(std::string_view request_path) {
  const std::string p(request_path);
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  return {lookup_key(p), lookup_key(p + ".html"), lookup_key(p + "/index.html"), "/index.html"};
}

}  // namespace assets
