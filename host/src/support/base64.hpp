#pragma once
// Base64 with the standard alphabet (RFC 4648, section 4) and canonical padding.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace support {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes strictly: every symbol from the standard alphabet, the input padded with "="
// to a multiple of four, and the unused low bits of the last symbol zero, so that each
// byte string has exactly one accepted text. The error names the first fault: an invalid
// symbol and its offset, an invalid input length, an invalid last symbol and its offset,
// or invalid padding.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace support
