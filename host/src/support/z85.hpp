#pragma once
// Z85 (ZeroMQ RFC 32) encoding of byte strings whose length is a multiple of four.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace support {

// None when the length is not a multiple of four.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace support
