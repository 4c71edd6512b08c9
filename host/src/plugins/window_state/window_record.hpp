#pragma once
// What the window-state plugin knows of a window, the table of those records by window
// label, and the test that decides whether a stored rectangle is on a monitor.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "platform/platform.hpp"

namespace plugins::window_state {

// Sizes are of the client area, positions of the outer window's top-left corner, all in
// physical pixels. `prev_x` and `prev_y` hold the position before the last recorded move.
struct WindowRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowRecord&) const = default;
};

// Nothing is known about a window whose record equals this one.
inline constexpr WindowRecord kDefaultRecord{};

using RecordTable = std::map<std::string, WindowRecord, std::less<>>;

// True when one of the four corners of the record's rectangle (at `x`, `y`, `width` by
// `height`) lies on the monitor's whole area. A rectangle that encloses the monitor with
// every corner outside it does not count.
bool corner_on_monitor(const WindowRecord& record, const platform::Monitor& monitor);
bool corner_on_any_monitor(const WindowRecord& record, std::span<const platform::Monitor> monitors);

}  // namespace plugins::window_state
