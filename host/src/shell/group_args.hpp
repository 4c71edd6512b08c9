#pragma once
// Reading the numbers and byte lists of a command's argument record for the image and menu
// groups. A page's number is a JSON number of any size: it is checked to be finite, whole
// where a whole number is wanted, and in range before it is converted.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"
#include "support/result.hpp"

namespace shell::args {

inline support::Error invalid(const Invoke& call, std::string_view what) {
  return support::error("invalid args for command " + call.command + ": " + std::string(what));
}

// A whole number from `min` to `max`.
inline support::Result<std::int64_t> integer(const Invoke& call, const nlohmann::json& value, std::string_view name,
                                             std::int64_t min, std::int64_t max) {
  const auto range =
      "`" + std::string(name) + "` must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  if (value.is_number_integer()) {
    // Unsigned and signed JSON integers compare without conversion to the other kind.
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (max < 0 || v > static_cast<std::uint64_t>(max) || (min > 0 && v < static_cast<std::uint64_t>(min))) {
        return invalid(call, range);
      }
      return static_cast<std::int64_t>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) return invalid(call, range);
    return v;
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || v < static_cast<double>(min) || v > static_cast<double>(max)) {
      return invalid(call, range);
    }
    return static_cast<std::int64_t>(v);
  }
  return invalid(call, range);
}

inline support::Result<std::int64_t> integer(const Invoke& call, std::string_view name, std::int64_t min,
                                             std::int64_t max) {
  const auto it = call.args.find(name);
  if (it == call.args.end()) return invalid(call, "missing `" + std::string(name) + "`");
  return integer(call, *it, name, min, max);
}

// A finite number from `min` to `max`.
inline support::Result<double> finite(const Invoke& call, const nlohmann::json& value, std::string_view name,
                                      double min, double max) {
  if (value.is_number()) {
    const double v = value.get<double>();
    if (std::isfinite(v) && v >= min && v <= max) return v;
  }
  return invalid(call, "`" + std::string(name) + "` must be a number from " +
                           std::to_string(static_cast<long long>(min)) + " to " +
                           std::to_string(static_cast<long long>(max)));
}

// A resource id.
inline support::Result<std::uint32_t> rid(const Invoke& call, std::string_view name = "rid") {
  auto v = integer(call, name, 0, UINT32_MAX);
  if (!v) return v.take_error();
  return static_cast<std::uint32_t>(*v);
}

// A list of bytes: a JSON array of whole numbers from 0 to 255.
inline support::Result<std::vector<std::uint8_t>> bytes(const Invoke& call, const nlohmann::json& value,
                                                        std::string_view name) {
  const auto what = "`" + std::string(name) + "` must be a list of whole numbers from 0 to 255";
  if (!value.is_array()) return invalid(call, what);
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) return invalid(call, what);
    out.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return out;
}

}  // namespace shell::args
