/*
 * Picks an asset's media type. sniff tries the binary signatures in table order, then an HTML tag
 * test, then the XML and "#!" prefixes. content_type falls back to the extension table when
 * sniffing finds nothing or when the path ends in ".svg".
 */
#include "assets/content_type.hpp"

#include <array>

namespace assets {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A signature: `prefix` at `offset` ('?' in a prefix stands for any byte).
struct Signature {
  std::string_view prefix;
  std::size_t offset;
  std::string_view type;
};

// The size check comes first, so a short asset never reads past its end and simply fails to match.
bool matches(Bytes bytes, const Signature& s) {
  if (bytes.size() < s.offset + s.prefix.size()) return false;
  for (std::size_t i = 0; i < s.prefix.size(); ++i) {
    if (s.prefix[i] != '?' && bytes[s.offset + i] != static_cast<std::uint8_t>(s.prefix[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// Binary formats, in the order they are tried.
constexpr std::array kSignatures{
    Signature{"\0asm\x01\0\0\0"sv, 0, "application/wasm"},
    Signature{"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
    Signature{"\x89PNG\r\n\x1A\n"sv, 0, "image/png"},
    Signature{"GIF8"sv, 0, "image/gif"},
    Signature{"WEBP"sv, 8, "image/webp"},
    Signature{"\0\0\x01\0"sv, 0, "image/vnd.microsoft.icon"},
    Signature{"wOFF"sv, 0, "application/font-woff"},
    Signature{"wOF2"sv, 0, "application/font-woff"},
    Signature{"\0\x01\0\0\0"sv, 0, "application/font-sfnt"},
    Signature{"OTTO\0"sv, 0, "application/font-sfnt"},
    Signature{"%PDF"sv, 0, "application/pdf"},
    Signature{"PK\x03\x04"sv, 0, "application/zip"},
    Signature{"\x1F\x8B\x08"sv, 0, "application/gzip"},
};

// The tags that mark an HTML document after "<", compared without regard to case.
constexpr std::array<std::string_view, 17> kHtmlTags{
    "!DOCTYPE HTML", "HTML",  "HEAD", "SCRIPT", "IFRAME", "H1", "DIV", "FONT", "TABLE", "A",
    "STYLE",         "TITLE", "B",    "BODY",   "BR",     "P",  "!--"};

// Leading HTML whitespace is skipped and a "<" must follow. Each tag is compared after uppercasing
// ASCII letters and must be followed by a space or ">", so "  <!doctype html>" matches but "<br/>"
// does not.
bool is_html(Bytes bytes) {
  std::size_t i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\f' || bytes[i] == '\r')) {
    ++i;
  }
  if (i >= bytes.size() || bytes[i] != '<') return false;
  ++i;
  for (std::string_view tag : kHtmlTags) {
    // One byte beyond the tag is needed for the space-or-">" test; an asset too short for that
    // skips the tag instead of reading past its end.
    if (bytes.size() < i + tag.size() + 1) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      const std::uint8_t c = bytes[i + k];
      same = (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c) == tag[k];
    }
    const std::uint8_t next = bytes[i + tag.size()];
    if (same && (next == ' ' || next == '>')) return true;
  }
  return false;
}

}  // namespace

// The first match wins, so the order of kSignatures, then HTML, XML and "#!", decides between
// overlapping prefixes. None tells content_type to use the extension.
std::optional<std::string_view> sniff(Bytes bytes) {
  for (const Signature& s : kSignatures) {
    if (matches(bytes, s)) return s.type;
  }
  if (is_html(bytes)) return "text/html";
  if (matches(bytes, {"<?xml ", 0, ""})) return "text/xml";
  if (matches(bytes, {"#!", 0, ""})) return "text/x-shellscript";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // Takes the text after the last "." anywhere in the path, so "index", which has no dot, is
  // looked up whole and falls to the "text/html" default.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array kTable{
      Row{"css", "text/css"},
      Row{"less", "text/css"},
      Row{"sass", "text/css"},
      Row{"styl", "text/css"},
      Row{"csv", "text/csv"},
      Row{"html", "text/html"},
      Row{"ico", "image/vnd.microsoft.icon"},
      Row{"js", "text/javascript"},
      Row{"mjs", "text/javascript"},
      Row{"json", "application/json"},
      Row{"jsonld", "application/ld+json"},
      Row{"mp4", "video/mp4"},
      Row{"bin", "application/octet-stream"},
      Row{"rtf", "application/rtf"},
      Row{"svg", "image/svg+xml"},
      Row{"txt", "text/plain"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return row.type;
  }
  return "text/html";
}

std::string_view content_type(std::string_view request_path, Bytes bytes) {
  // An SVG file may begin with "<?xml ", which sniff would name "text/xml"; skipping sniffing
  // keeps it on the extension's "image/svg+xml". The suffix test is case-sensitive.
  if (!request_path.ends_with(".svg")) {
    if (auto sniffed = sniff(bytes)) return *sniffed;
  }
  return type_by_extension(request_path);
}

}  // namespace assets
