/*
 * Parses and prints Semantic Versioning strings and ranks versions. Version::parse splits the text
 * at the first '+' and then at the first '-'. It reads the three core numbers with parse_number
 * and the dotted tails with parse_identifiers, and to_string joins them back with join. precedence
 * compares the numbers and then the pre-release lists through compare_identifiers; total_order
 * adds the build lists through the same function. The helpers keep no state.
 */
#include "support/semver.hpp"

#include <algorithm>

namespace support {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects leading zeros, so "0" passes and "01" fails. The test before each step keeps value * 10
// + digit within 64 bits: "18446744073709551615" is accepted, but "18446744073709551616" fails at
// its last digit because 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return error(std::string("empty string, expected a semver version"));
  if (!is_digits(s)) return error(std::string("unexpected character in ") + what + " version number");
  if (s.size() > 1 && s[0] == '0') return error(std::string("invalid leading zero in ") + what + " version number");
  std::uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10)
      return error(std::string("value of ") + what + " version number exceeds u64::MAX");
    value = value * 10 + digit;
  }
  return value;
}

// A leading, trailing or doubled dot yields an empty piece, which fails. Only pre-release pieces
// made wholly of digits refuse a leading zero, so "0" and "0a" pass and "01" fails; build pieces
// accept "01".
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  const char* what = pre ? "pre-release identifier" : "build metadata";
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return error(std::string("empty identifier segment in ") + what);
    if (!std::all_of(part.begin(), part.end(), is_identifier_char)) {
      return error(std::string("unexpected character in ") + what);
    }
    if (pre && part.size() > 1 && part[0] == '0' && is_digits(part)) {
      return error("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers rank below alphanumeric ones, so "alpha.1" < "alpha.beta", and numeric ones
// compare by value, so "9" < "10". When one list is a prefix of the other, the shorter ranks
// lower: "alpha" < "alpha.1".
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool an = is_digits(a[i]), bn = is_digits(b[i]);
    if (an && bn) {
      // No leading zeros in numeric identifiers, so length then text orders them.
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
      if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('.');
    out += parts[i];
  }
  return out;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return error("empty string, expected a semver version");
  Version v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto d1 = core.find('.');
  if (d1 == std::string_view::npos) return error("unexpected end of input while parsing minor version number");
  const auto d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return error("unexpected end of input while parsing patch version number");
  auto major = parse_number(core.substr(0, d1), "major");
  if (!major) return major.take_error();
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return minor.take_error();
  auto patch = parse_number(core.substr(d2 + 1), "patch");
  if (!patch) return patch.take_error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // has_pre tells a missing part from an empty one, so "1.2.3-" reaches parse_identifiers and
  // fails on its empty segment.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return ids.take_error();
    v.pre = std::move(ids).value();
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return ids.take_error();
    v.build = std::move(ids).value();
  }
  return v;
}

// A parsed version never holds an empty list, so parse followed by to_string gives back the same
// text.
std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out.append("-").append(join(pre));
  if (!build.empty()) out.append("+").append(join(build));
  return out;
}

std::strong_ordering Version::precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version with a pre-release part ranks below the same version without one.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return compare_identifiers(a.pre, b.pre);
}

std::strong_ordering Version::total_order(const Version& a, const Version& b) {
  // "1.0.0+a" and "1.0.0+b" tie under precedence, but here a ranks before b.
  if (auto c = precedence(a, b); c != 0) return c;
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace support
