// The pure pieces of serving: request paths, lookup keys, UTF-8 reading, asset-path rules
// and content types.
#include <gtest/gtest.h>

#include <string>

#include "assets/asset_path.hpp"
#include "assets/content_type.hpp"
#include "assets/request.hpp"
#include "support/utf8.hpp"

namespace {

// Every request URL is read relative to this origin. A URL that does not start with this text
// falls back to index.html.
constexpr std::string_view kOrigin = "app://localhost";
// The UTF-8 encoding of U+FFFD, the replacement character expected wherever ill-formed bytes are
// read.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(RequestPath, FollowsTheFiveSteps) {
  const std::pair<std::string, std::string> cases[] = {
      {"app://localhost/", "index.html"},
      {"app://localhost", "index.html"},
      {"", "index.html"},
      {"app://localhos", "index.html"},                   // shorter than the origin
      {"https://example.com/assets/a.js", "index.html"},  // outside the origin
      {"app://localhostx/a.js", "x/a.js"},                // begins with the origin text
      {"app://localhost/index.html?x=1#top", "index.html"},
      {"app://localhost/a#b?c", "a"},
      {"app://localhost/?only=query", "index.html"},
      {"app://localhost/read/42", "read/42"},
      {"app://localhost/assets/a.js/", "assets/a.js"},
      {"app://localhost/assets/a.js//", "assets/a.js/"},  // one "/" only
      {"app://localhost//", ""},                          // "//" loses the trailing "/", then the leading one
      {"app://localhost///", "/"},
      {"app://localhost/assets%2Fa.js", "assets/a.js"},
      {"app://localhost/a+b%20c", "a+b c"},
      {"app://localhost/%41%4a%6b", "AJk"},
      {"app://localhost/100%", "100%"},
      {"app://localhost/%zz%4", "%zz%4"},
      {"app://localhost/%FF", kFffd},
      {"app://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"app://localhost/%2F", "/"},  // decoded after the trailing "/" was looked for
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(assets::request_path(url, kOrigin), path) << url;
}

// Segments are split at both '/' and '\'. Empty and "." segments are dropped, ".." is kept, and
// the rest are joined behind a leading "/". Input with no segments left gives "/".
TEST(LookupKey, SplitsAtBothSlashesAndDropsEmptyAndDotSegments) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"././/.", "/"},
      {"index.html", "/index.html"},
      {"/assets//a.js", "/assets/a.js"},
      {"assets\\a.js", "/assets/a.js"},
      {"assets/./a.js", "/assets/a.js"},
      {"assets/../a.js", "/assets/../a.js"},
      {"a/b/", "/a/b"},
      {".hidden", "/.hidden"},
  };
  for (auto [path, key] : cases) EXPECT_EQ(assets::lookup_key(path), key) << path;
}

// The four candidates come in order: the key itself, the key plus ".html", the key's folder
// index.html, and "/index.html". For "" the key is "/", which gives "/.html", and the third
// candidate repeats the fourth.
TEST(LookupKey, FallbacksAreThePathItsPageItsFolderPageAndTheStartPage) {
  EXPECT_EQ(assets::fallback_keys("read/42"),
            (std::array<std::string, 4>{"/read/42", "/read/42.html", "/read/42/index.html", "/index.html"}));
  EXPECT_EQ(assets::fallback_keys(""), (std::array<std::string, 4>{"/", "/.html", "/index.html", "/index.html"}));
}

// The cases follow the maximal-subpart rule. A valid prefix cut short, such as E2 82, is one
// replacement. Bytes that cannot continue their lead, as after C0, ED A0, F0 80 or F4 90, are each
// replaced on their own.
TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"\xC0\xAF", kFffd + kFffd},  // overlong lead
      {"\xE2\x82", kFffd},          // cut short: one subpart
      {"\xE2\x82x", kFffd + "x"},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
      {"\xF0\x80\x80", kFffd + kFffd + kFffd},              // overlong four-byte form
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF0\x9F\x98", kFffd},
      {"\x80", kFffd},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(support::to_utf8_lossy(in), out) << in;
    // is_valid_utf8 must hold exactly when the lossy conversion leaves the text unchanged, so each
    // case checks both functions.
    EXPECT_EQ(support::is_valid_utf8(in), in == out) << in;
  }
}

// A path keeps the rules when some request reaches it: any depth, any UTF-8 name without a
// backslash.
TEST(AssetPath, KeepsTheRulesOrNamesWhatIsWrong) {
  // The accepted paths show that spaces, '%', '?', '#', tabs, non-ASCII names and segments that
  // only start with ".." all pass. Only the segment shape, a leading "/" and valid UTF-8 are
  // checked.
  for (std::string_view ok :
       {"/index.html", "/assets/index-D7kq3xVb.js", "/a/b/c.woff2", "/.well_known-x", "/a/b/c/d/e/f.js", "/a b.js",
        "/caf\xC3\xA9.js", "/100%.txt", "/q?#+.txt", "/tab\there", "/\xF0\x9F\x93\x96/..x"}) {
    EXPECT_EQ(assets::asset_path_problem(ok), std::nullopt) << ok;
  }
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"index.html", "does not begin"},
      {"/", "empty"},
      {"/a//b", "empty"},
      {"/a/./b", "\".\""},
      {"/a/../b", "\"..\""},
      {"/a/", "empty"},
      {"/a\\b.js", "\"\\\""},
      {"/caf\xE9.js", "UTF-8"},
      {"/\xED\xA0\x80.js", "UTF-8"},
  };
  // Each reason is a fragment that must appear somewhere in the returned message, so the wording
  // around it may change.
  for (auto [path, reason] : bad) {
    const auto problem = assets::asset_path_problem(path);
    ASSERT_TRUE(problem.has_value()) << path;
    EXPECT_NE(problem->find(reason), std::string::npos) << path << ": " << *problem;
  }
}

// A byte view over the same characters, without copying them.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ContentType, SniffsTheTableFormatsAndHtmlByItsRule) {
  using namespace std::string_view_literals;
  // Signatures are matched at the start of the data. Wasm needs version 1, so the 02 case fails,
  // and PNG needs all 8 signature bytes. HTML is recognized after leading whitespace and in any
  // letter case, but only for some tags, and only when a space or '>' follows. That is why
  // "<html", "<!--note-->", "<pre>" and "<svg" fail. Scripts, JSON and empty data give no answer.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"\0asm\x01\0\0\0"sv, "application/wasm"},
      {"\0asm\x02\0\0\0"sv, std::nullopt},
      {"\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"\x89PNG\r\n\x1A\n"sv, "image/png"},
      {"\x89PNG"sv, std::nullopt},
      {"wOFF...."sv, "application/font-woff"},
      {"wOF2...."sv, "application/font-woff"},
      {"\0\x01\0\0\0\x0a"sv, "application/font-sfnt"},
      {"<!DOCTYPE html>"sv, "text/html"},
      {" \t\r\n\f<!doctype HTML>"sv, "text/html"},
      {"<html lang=en>"sv, "text/html"},
      {"<a href=x>"sv, "text/html"},
      {"<P>"sv, "text/html"},
      {"<!-- note -->"sv, "text/html"},
      {"<br>"sv, "text/html"},
      {"<pre>"sv, std::nullopt},
      {"<!--note-->"sv, std::nullopt},
      {"<html"sv, std::nullopt},
      {"x<html>"sv, std::nullopt},
      {"<svg xmlns='x'>"sv, std::nullopt},
      {"<?xml version='1.0'?>"sv, "text/xml"},
      {"#!/bin/sh"sv, "text/x-shellscript"},
      {"export const a = 1;"sv, std::nullopt},
      {"{\"version\":3}"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (auto [data, type] : cases) EXPECT_EQ(assets::sniff(bytes(data)), type) << data;
}

// Only the part after the last dot is looked up, and case-sensitively. Unknown extensions such as
// "JS", "map" and "wasm" give text/html. A name with no dot, such as "js", is looked up whole.
TEST(ContentType, ExtensionTableIsCaseSensitiveWithHtmlForTheRest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.JS", "text/html"},
      {"a.js.map", "text/html"},
      {"a.wasm", "text/html"},
      {"js", "text/javascript"},
      {"a.tar.css", "text/css"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(assets::type_by_extension(path), type) << path;
}

// An .svg path never reaches the sniffer, even with PNG bytes. Otherwise a recognized signature
// beats the extension, so an HTML error page served for a .js path comes out as text/html. The
// extension decides only when sniffing finds nothing.
TEST(ContentType, SvgPathsSkipTheSnifferAndSignaturesBeatExtensions) {
  EXPECT_EQ(assets::content_type("brand/a.svg", bytes("<!-- x --><svg/>")), "image/svg+xml");
  EXPECT_EQ(assets::content_type("brand/a.svg", bytes("\x89PNG\r\n\x1A\n")), "image/svg+xml");
  EXPECT_EQ(assets::content_type("assets/missing.js", bytes("<!DOCTYPE html>")), "text/html");
  EXPECT_EQ(assets::content_type("logo-icon.png", bytes("\xFF\xD8\xFF\xE0")), "image/jpeg");
  EXPECT_EQ(assets::content_type("notes.txt", bytes("#!/bin/sh")), "text/x-shellscript");
  EXPECT_EQ(assets::content_type("assets/a.js", bytes("export {}")), "text/javascript");
}

}  // namespace
