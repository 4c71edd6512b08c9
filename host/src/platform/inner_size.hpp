#pragma once
// The inner size a window is given when it is asked for one: kept within the window's
// minimum and maximum and within what the windowing system can hold, so that no size is
// refused or wrapped on the way. Both backends apply it, so the fake sizes a window as the
// real one does.

#include <cstdint>
#include <optional>

#include "platform/platform.hpp"

namespace platform {

// The largest inner width or height, physical pixels: X11 keeps a window's extents and
// place in 16 bits, and GTK takes sizes as int.
inline constexpr std::uint32_t kMaxInnerExtent = 32767;

// `requested`, each side raised to the minimum and lowered to the maximum (logical sizes
// times the scale factor), then kept within 1 to kMaxInnerExtent.
PhysicalSize limit_inner_size(PhysicalSize requested, std::optional<LogicalSize> minimum,
                              std::optional<LogicalSize> maximum, double scale_factor);

}  // namespace platform
