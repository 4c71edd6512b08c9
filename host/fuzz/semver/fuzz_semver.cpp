// SemVer parsing, writing back and ordering. The input is one version, or two separated by
// a line break. Seeds are in corpus/, a dictionary in semver.dict.
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/semver.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using support::Version;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const auto a = Version::parse(input.substr(0, line));
  if (a) {
    // The grammar has one spelling for each version: it writes back byte for byte.
    check(a->to_string() == input.substr(0, line));
    check(Version::precedence(*a, *a) == 0 && Version::total_order(*a, *a) == 0);
  }
  if (line == std::string_view::npos) return 0;
  const auto b = Version::parse(input.substr(line + 1));
  if (!a || !b) return 0;
  const auto precedence = Version::precedence(*a, *b);
  const auto total = Version::total_order(*a, *b);
  check(reversed(precedence) == Version::precedence(*b, *a));
  check(reversed(total) == Version::total_order(*b, *a));
  // The total order refines precedence, and only equal versions are equal in it.
  check(precedence == 0 || total == precedence);
  check((total == 0) == (*a == *b));
  // Build metadata plays no part in precedence.
  Version bare_a = *a, bare_b = *b;
  bare_a.build.clear();
  bare_b.build.clear();
  check(Version::precedence(bare_a, bare_b) == precedence);
  return 0;
}
