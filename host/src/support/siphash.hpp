#pragma once
// SipHash with 128-bit output (Aumasson and Bernstein). The asset table uses SipHash-1-3;
// the round counts are parameters so that the reference SipHash-2-4 vectors test the same
// code.

#include <cstdint>
#include <span>
#include <string_view>

namespace support {

struct Hash128 {
  std::uint64_t low = 0;   // the first eight output bytes, little-endian
  std::uint64_t high = 0;  // the last eight
  bool operator==(const Hash128&) const = default;
};

Hash128 siphash_128(int compression_rounds, int finalization_rounds, std::uint64_t k0, std::uint64_t k1,
                    std::span<const std::uint8_t> bytes);

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash_128(1, 3, k0, k1, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace support
