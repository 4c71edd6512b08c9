// Placeholder pixels until the icon is drawn: an opaque cream square.
#include <array>
#include <cstdint>

#include "config/context.hpp"

namespace config {
namespace {
constexpr std::array<std::uint8_t, 32 * 32 * 4> make_pixels() {
  std::array<std::uint8_t, 32 * 32 * 4> p{};
  for (std::size_t i = 0; i < p.size(); i += 4) {
    p[i] = 0xf4; p[i + 1] = 0xec; p[i + 2] = 0xd8; p[i + 3] = 0xff;
  }
  return p;
}
constexpr auto kPixels = make_pixels();
}  // namespace

platform::Icon default_window_icon() { return platform::Icon{kPixels.data(), 32, 32}; }
}  // namespace config
