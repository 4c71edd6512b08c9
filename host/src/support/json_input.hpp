#pragma once
// JSON that comes from outside the program (pages, update servers): parsed only when it
// nests no deeper than a fixed bound, and numbers read as integers only within range.
//
// The JSON library copies, compares and writes a value by recursion, one call per level, so
// a value nested some tens of thousands deep overflows the stack wherever it is copied or
// written. Text deeper than the bound is refused before it is parsed, so no such value is
// ever built.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace support::json_input {

inline constexpr std::size_t kMaxDepth = 128;
// The failure text of parse() for text nested deeper than kMaxDepth.
inline constexpr std::string_view kTooDeep = "nested deeper than 128 levels";

// Whether `text` nests arrays and objects deeper than kMaxDepth, counted outside strings.
// One pass, no recursion. For text that is not JSON the count is exact up to the point
// where a parser stops, which is all a parser ever builds.
bool too_deep(std::string_view text);

// Parses `text`; fails with kTooDeep, or with the parser's account of the error.
template <class Json = nlohmann::json>
Result<Json> parse(std::string_view text) {
  if (too_deep(text)) return error(std::string(kTooDeep));
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {  // a syntax error, or a number past the range of a double
    return error(e.what());
  }
}

// The integer that the JSON number `value` stands for, when it is one that T holds. A
// fraction counts as its integer part (as the library's own conversion does); a number that
// is not finite, or out of T's range, or a value that is not a number, gives nothing.
template <class T>
std::optional<T> integer(const nlohmann::json& value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (!std::in_range<T>(n)) return std::nullopt;
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (!std::in_range<T>(n)) return std::nullopt;
    return static_cast<T>(n);
  }
  if (!value.is_number_float()) return std::nullopt;
  const double whole = std::trunc(value.get<double>());  // NaN and infinities stay what they are
  // Both bounds are powers of two (or zero), exact as doubles; NaN fails both tests.
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
  const double past_highest = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (!(whole >= lowest && whole < past_highest)) return std::nullopt;
  return static_cast<T>(whole);
}

}  // namespace support::json_input
