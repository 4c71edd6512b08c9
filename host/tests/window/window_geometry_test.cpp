// The size and centring arithmetic of a new window.
#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

#include "platform/inner_size.hpp"

namespace {

using platform::FrameExtents;
using platform::LogicalSize;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

// The monitor's own position stays at 0, 0, so only the work area can move the result; "work area
// below a top panel" gives y = 40 + (1040 - 1000) / 2 = 60.
Monitor monitor_with_work_area(PhysicalPosition position, PhysicalSize size, double scale) {
  return Monitor{.name = "m",
                 .position = {0, 0},
                 .size = size,
                 .work_position = position,
                 .work_size = size,
                 .scale_factor = scale};
}

// One geometry scenario: the work area, frame and scale, then the expected physical inner size and
// outer corner.
struct Case {
  const char* name;
  double scale;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  FrameExtents frame;
  PhysicalSize inner;
  PhysicalPosition outer_corner;
};

TEST(WindowGeometry, CentresTheOuterWindowInTheWorkArea) {
  const Case cases[] = {
      {"no frame, task bar below", 1.0, {0, 0}, {1920, 1040}, {}, {1600, 1000}, {160, 20}},
      // Outer 1602 x 1025: the vertical half 287.5 is truncated.
      {"openbox frame", 1.0, {0, 0}, {2560, 1600}, {1, 1, 20, 5}, {1600, 1000}, {479, 287}},
      {"work area below a top panel", 1.0, {0, 40}, {1920, 1040}, {}, {1600, 1000}, {160, 60}},
      {"secondary origin", 1.0, {-1920, 0}, {1920, 1080}, {}, {1600, 1000}, {-1760, 40}},
      // 150 %: the client area is 2400 x 1500 physical pixels; outer 2416 x 1539.
      {"150 percent", 1.5, {0, 0}, {3840, 2100}, {8, 8, 31, 8}, {2400, 1500}, {712, 280}},
      // Smaller than the window: not shrunk, it overhangs; -172.5 is truncated toward zero.
      {"work area smaller than the window", 1.0, {0, 40}, {1280, 680}, {1, 1, 20, 5}, {1600, 1000}, {-161, -132}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for logical 1600 x 1000 with a 1000 x 700 minimum, so the inner size is that
    // size times the scale: 1.5 gives 2400 x 1500.
    const auto inner = shell::initial_inner_size({1600, 1000}, LogicalSize{1000, 700}, c.scale);
    EXPECT_EQ(inner, c.inner);
    // Corner = work position + (work size - outer size) / 2, with halves truncated toward zero. At
    // 150 percent: (3840 - 2416) / 2 = 712 and (2100 - 1539) / 2 = 280.5, giving 280.
    EXPECT_EQ(shell::centred_position(inner, c.frame, monitor_with_work_area(c.work_position, c.work_size, c.scale)),
              c.outer_corner);
  }
}

TEST(WindowGeometry, KeepsTheInnerSizeWithinTheMinimum) {
  // Each side is raised to the scaled minimum separately. At 1.5, the width 1200 rises to 1500,
  // while the height 1350 is above 1050 and stays; with no minimum, 800 x 600 at 1.25 is just 1000
  // x 750.
  EXPECT_EQ(shell::initial_inner_size({800, 600}, LogicalSize{1000, 700}, 1.0), (PhysicalSize{1000, 700}));
  EXPECT_EQ(shell::initial_inner_size({800, 900}, LogicalSize{1000, 700}, 1.5), (PhysicalSize{1500, 1350}));
  EXPECT_EQ(shell::initial_inner_size({800, 600}, std::nullopt, 1.25), (PhysicalSize{1000, 750}));
}

// A size asked of a window: within its minimum and maximum (logical, times the scale) and
// within what the windowing system holds; never zero, never wrapped.
TEST(WindowGeometry, KeepsARequestedSizeWithinWhatTheWindowTakes) {
  using platform::kMaxInnerExtent;
  // The largest std::uint32_t value.
  constexpr std::uint32_t kAll = 4294967295U;
  const struct {
    const char* name;
    PhysicalSize requested;
    std::optional<LogicalSize> minimum, maximum;
    double scale;
    PhysicalSize taken;
  } cases[] = {
      {"within the limits", {1200, 800}, LogicalSize{1000, 700}, std::nullopt, 1.0, {1200, 800}},
      {"zero, raised to the minimum", {0, 0}, LogicalSize{1000, 700}, std::nullopt, 1.0, {1000, 700}},
      {"the minimum times the scale", {1200, 800}, LogicalSize{1000, 700}, std::nullopt, 1.5, {1500, 1050}},
      {"zero without a minimum", {0, 0}, std::nullopt, std::nullopt, 1.0, {1, 1}},
      {"the largest width", {kAll, 800}, LogicalSize{1000, 700}, std::nullopt, 1.0, {kMaxInnerExtent, 800}},
      {"the largest height", {1200, kAll}, std::nullopt, std::nullopt, 2.0, {1200, kMaxInnerExtent}},
      {"a maximum", {3000, 3000}, std::nullopt, LogicalSize{1920, 1080}, 1.0, {1920, 1080}},
      {"a maximum past what a window holds",
       {kAll, kAll},
       std::nullopt,
       LogicalSize{1e9, 1e9},
       1.0,
       {kMaxInnerExtent, kMaxInnerExtent}},
      {"a minimum past what a window holds",
       {10, 10},
       LogicalSize{1e9, 1e9},
       std::nullopt,
       1.0,
       {kMaxInnerExtent, kMaxInnerExtent}},
  };
  // The minimum is scaled before it is compared: 1000 x 700 at 1.5 is 1500 x 1050, above 1200 x
  // 800. With no minimum, zero still becomes 1 x 1. Limits of 1e9 logical pixels are cut to
  // kMaxInnerExtent, even when it is the minimum that exceeds it.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::limit_inner_size(c.requested, c.minimum, c.maximum, c.scale), c.taken) << c.name;
  }
}

}  // namespace
