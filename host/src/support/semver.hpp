#pragma once
// Semantic Versioning 2.0.0: parsing, writing back and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace support {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build metadata

  static Result<Version> parse(std::string_view text);
  std::string to_string() const;

  // Precedence by the standard; build metadata plays no part.
  static std::strong_ordering precedence(const Version& a, const Version& b);
  // Precedence, then build metadata: none ranks below some; otherwise identifier by
  // identifier as pre-release identifiers are compared.
  static std::strong_ordering total_order(const Version& a, const Version& b);

  bool operator==(const Version&) const = default;
};

}  // namespace support
