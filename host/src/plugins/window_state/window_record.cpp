/*
 * Decides whether a stored window rectangle has a corner on one monitor or on any monitor in a
 * list, widening every coordinate to 64 bits before it adds width or height.
 */
#include "plugins/window_state/window_record.hpp"

#include <algorithm>

namespace plugins::window_state {
namespace {

// 64-bit arithmetic: a far-off record plus its size must not wrap around.
bool covers(const platform::Monitor& monitor, std::int64_t px, std::int64_t py) {
  const std::int64_t mx = monitor.position.x;
  const std::int64_t my = monitor.position.y;
  // The test is half-open: a monitor at x 0 that is 1920 wide covers x 0 to 1919, so a point at
  // 1920 is off it.
  return mx <= px && px < mx + monitor.size.width && my <= py && py < my + monitor.size.height;
}

}  // namespace

bool corner_on_monitor(const WindowRecord& record, const platform::Monitor& monitor) {
  const std::int64_t left = record.x;
  const std::int64_t top = record.y;
  // right and bottom lie one past the window's last pixel; a window at x 1800 that is 120 wide has
  // right 1920, which misses a 1920-wide monitor at x 0.
  const std::int64_t right = left + record.width;
  const std::int64_t bottom = top + record.height;
  return covers(monitor, left, top) || covers(monitor, right, top) || covers(monitor, left, bottom) ||
         covers(monitor, right, bottom);
}

// An empty list of monitors gives false.
bool corner_on_any_monitor(const WindowRecord& record, std::span<const platform::Monitor> monitors) {
  return std::any_of(monitors.begin(), monitors.end(),
                     [&](const platform::Monitor& monitor) { return corner_on_monitor(record, monitor); });
}

}  // namespace plugins::window_state
