#pragma once
// Size and centring arithmetic of a new window, in physical pixels.

#include <optional>

#include "platform/platform.hpp"

namespace shell {

// The requested logical inner size times the scale factor, kept within the minimum.
platform::PhysicalSize initial_inner_size(platform::LogicalSize requested, std::optional<platform::LogicalSize> minimum,
                                          double scale_factor);

// The outer top-left corner that centres a window of that inner size (plus the frame) in
// the work area; the halves are integer halves truncated toward zero. A window larger than
// the work area is not shrunk: it overhangs on both sides.
platform::PhysicalPosition centred_position(platform::PhysicalSize inner, platform::FrameExtents frame,
                                            const platform::Monitor& monitor);

}  // namespace shell
