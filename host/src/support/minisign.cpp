#include "support/minisign.hpp"

namespace support::minisign {

Result<void> verify(std::span<const std::uint8_t>, std::string_view, std::string_view) {
  return error("The signature verification failed");
}

}  // namespace support::minisign
