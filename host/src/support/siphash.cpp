/*
 * Computes 128-bit SipHash with caller-chosen round counts. The key initialises State, and each
 * full 8-byte little-endian word is absorbed. A last word then carries the tail bytes and the
 * length, and two finalization passes give the low and high halves.
 */
#include "support/siphash.hpp"

#include <bit>

namespace support {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  void absorb(std::uint64_t m, int n) {
    v3 ^= m;
    rounds(n);
    v0 ^= m;
  }
};

// Reads the bytes as little-endian whatever the host order, so p[0] becomes the lowest byte.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

}  // namespace

Hash128 siphash_128(int compression_rounds, int finalization_rounds, std::uint64_t k0, std::uint64_t k1,
                    std::span<const std::uint8_t> bytes) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit variant

  // Rounds the length down to a multiple of eight. With 13 bytes there is one full word, then a
  // last word holding the 5 remaining bytes with 13 in its top byte.
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le64(bytes.data() + i), compression_rounds);

  // Last block: the remaining bytes and the length's low byte in the top byte.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= std::uint64_t{bytes[i]} << (8 * (i - whole));
  s.absorb(last, compression_rounds);

  Hash128 out;
  s.v2 ^= 0xee;
  s.rounds(finalization_rounds);
  out.low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.rounds(finalization_rounds);
  out.high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

}  // namespace support
