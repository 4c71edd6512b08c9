/*
 * Limits a requested physical window size one side at a time. limit_inner_size turns the optional
 * logical minimum and maximum into a separate optional for each side. limit_side scales those
 * limits to physical pixels and applies them to the requested side.
 */
#include "platform/inner_size.hpp"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// One side: a limit is a logical extent times the scale factor, rounded, itself kept
// within the range a window can take.
std::uint32_t limit_side(std::uint32_t requested, std::optional<double> minimum, std::optional<double> maximum,
                         double scale_factor) {
  const auto physical = [&](double logical) {
    return std::clamp(std::round(logical * scale_factor), 1.0, static_cast<double>(kMaxInnerExtent));
  };
  double side = requested;
  if (maximum) side = std::min(side, physical(*maximum));
  // The minimum is applied after the maximum, so a minimum above the maximum wins: at scale 2, a
  // maximum of 400 and a minimum of 500 give 1000.
  if (minimum) side = std::max(side, physical(*minimum));
  return static_cast<std::uint32_t>(std::clamp(side, 1.0, static_cast<double>(kMaxInnerExtent)));
}

}  // namespace

PhysicalSize limit_inner_size(PhysicalSize requested, std::optional<LogicalSize> minimum,
                              std::optional<LogicalSize> maximum, double scale_factor) {
  const auto side = [](const std::optional<LogicalSize>& size, double LogicalSize::*member) {
    return size ? std::optional<double>((*size).*member) : std::nullopt;
  };
  return {
      limit_side(requested.width, side(minimum, &LogicalSize::width), side(maximum, &LogicalSize::width), scale_factor),
      limit_side(requested.height, side(minimum, &LogicalSize::height), side(maximum, &LogicalSize::height),
                 scale_factor)};
}

}  // namespace platform
