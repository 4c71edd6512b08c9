#pragma once
// The asset table's hash-and-displace perfect hash. A key's 128-bit SipHash-1-3 (keys 0 and
// the table's seed) gives three 32-bit values: g picks a displacement pair, and the pair
// (d1, d2) turns f1 and f2 into the one slot the key can occupy:
//   slot = (d2 + f1 * d1 + f2) mod entries   (32-bit wrapping arithmetic)
// The build tool makes the seed and the pairs; lookup uses the same functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/embedded.hpp"

namespace assets {

struct KeyHash {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

KeyHash hash_key(std::uint64_t seed, std::string_view key);

inline std::uint32_t slot_of(const KeyHash& h, Displacement d, std::uint32_t entries) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % entries;
}

// The entry whose path equals the key byte for byte, or null: one hash, one pair, one
// comparison.
const Entry* find(const Table& table, std::string_view key);

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> order;  // order[slot]: the index of the key stored in that slot
};

// Builds the perfect hash of distinct keys (five keys per pair on average). Same keys, same
// result. None when the keys are not distinct.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace assets
