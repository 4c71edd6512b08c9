/*
 * Computes a new window's physical inner size and the top-left corner that centres its outer frame
 * in a monitor's work area; window creation feeds the first result into the second.
 */
#include "shell/window_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace shell {

platform::PhysicalSize initial_inner_size(platform::LogicalSize requested, std::optional<platform::LogicalSize> minimum,
                                          double scale_factor) {
  double width = requested.width;
  double height = requested.height;
  if (minimum) {
    width = std::max(width, minimum->width);
    height = std::max(height, minimum->height);
  }
  // lround rounds halves away from zero: 800 logical at scale 1.25 gives 1000, and 801 gives
  // 1001.25, so 1001.
  return {static_cast<std::uint32_t>(std::lround(width * scale_factor)),
          static_cast<std::uint32_t>(std::lround(height * scale_factor))};
}

platform::PhysicalPosition centred_position(platform::PhysicalSize inner, platform::FrameExtents frame,
                                            const platform::Monitor& monitor) {
  // Worked in 64 bits so sums and differences cannot overflow; for a work area 1920 wide at x 0
  // and an outer width of 1016, x is (1920 - 1016) / 2 = 452.
  const std::int64_t outer_w = std::int64_t{inner.width} + frame.left + frame.right;
  const std::int64_t outer_h = std::int64_t{inner.height} + frame.top + frame.bottom;
  const std::int64_t x = monitor.work_position.x + (std::int64_t{monitor.work_size.width} - outer_w) / 2;
  const std::int64_t y = monitor.work_position.y + (std::int64_t{monitor.work_size.height} - outer_h) / 2;
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace shell
