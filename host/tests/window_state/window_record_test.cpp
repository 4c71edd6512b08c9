/*
 * Checks corner_on_monitor and corner_on_any_monitor with rectangles built from a record's x, y,
 * width and height. A record is on a monitor when at least one of its four corners falls inside
 * it. The right and bottom corners sit at x + width and y + height, and a monitor's far edges are
 * excluded. A rectangle that encloses or crosses a monitor with no corner on it does not count.
 */
#include "plugins/window_state/window_record.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plugins::window_state {
namespace {

platform::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return platform::Monitor{
      .name = "m", .position = {x, y}, .size = {w, h}, .work_position = {x, y}, .work_size = {w, h}};
}

// Only place and size are set; the other fields keep their defaults.
WindowRecord rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  WindowRecord r;
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  return r;
}

// rect(-100, -100, 100, 100) counts because its bottom-right corner is (0, 0). INT32_MAX plus
// UINT32_MAX must not wrap round onto the monitor.
TEST(CornerTest, CountsOnlyCornersOnTheMonitor) {
  const auto screen = monitor(0, 0, 1920, 1080);
  const struct {
    const char* name;
    WindowRecord rect;
    bool on;
  } cases[] = {
      {"inside", rect(100, 100, 800, 600), true},
      {"only the top-left corner on", rect(1900, 1000, 800, 600), true},
      {"only the top-right corner on", rect(-700, 1000, 800, 600), true},
      {"only the bottom-left corner on", rect(1900, -500, 800, 600), true},
      {"only the bottom-right corner on", rect(-100, -100, 100, 100), true},
      {"left of the monitor", rect(-900, 100, 800, 600), false},
      {"touching the right edge from outside", rect(1920, 100, 800, 600), false},
      {"touching the bottom edge from outside", rect(100, 1080, 800, 600), false},
      {"the last covered pixel", rect(1919, 1079, 0, 0), true},
      {"enclosing the monitor, no corner on it", rect(-10, -10, 2000, 1200), false},
      {"across the monitor, no corner on it", rect(-10, 100, 2000, 100), false},
      {"far off, no wrap-around", rect(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX), false},
      {"far off to the left", rect(INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX), false},
  };
  for (const auto& c : cases) EXPECT_EQ(corner_on_monitor(c.rect, screen), c.on) << c.name;
}

TEST(CornerTest, LooksAtEveryMonitor) {
  // The second monitor spans x -1280 to 0 and y -200 to 824. The third rectangle, at y 900 to 1000
  // and left of x 0, misses both.
  const std::vector<platform::Monitor> two{monitor(0, 0, 1920, 1080), monitor(-1280, -200, 1280, 1024)};
  EXPECT_TRUE(corner_on_any_monitor(rect(-1000, 0, 800, 600), two));
  EXPECT_TRUE(corner_on_any_monitor(rect(-300, 700, 800, 600), two));
  EXPECT_FALSE(corner_on_any_monitor(rect(-1000, 900, 200, 100), two));
  EXPECT_FALSE(corner_on_any_monitor(rect(100, 100, 800, 600), {}));
}

}  // namespace
}  // namespace plugins::window_state
