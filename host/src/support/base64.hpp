#pragma once
// Base64 (RFC 4648, standard alphabet, with padding).

#include <cstdint>
#include <span>
#include <string>

namespace support {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace support
