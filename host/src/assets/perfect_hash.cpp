/*
 * Builds and queries the asset table's perfect hash. build_perfect_hash rejects duplicate keys and
 * tries up to 32 seeds from a fixed sequence. try_seed buckets the keys by g and finds, largest
 * bucket first, a pair that puts each whole bucket into free slots. find repeats the slot
 * computation for one key.
 */
#include "assets/perfect_hash.hpp"

#include <algorithm>
#include <numeric>

#include "support/siphash.hpp"

namespace assets {
namespace {

constexpr std::size_t kKeysPerPair = 5;
constexpr int kSeedAttempts = 32;
constexpr std::uint64_t kFirstSeed = 0x5661726e74612121ULL;

// The seeds tried in turn: a fixed SplitMix64 sequence, so the build is reproducible.
std::uint64_t next_seed(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHash> try_seed(std::uint64_t seed, std::span<const std::string_view> keys) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  // Rounds up: 12 keys give 3 pairs, and 10 keys give 2.
  const std::size_t pair_count = (keys.size() + kKeysPerPair - 1) / kKeysPerPair;

  std::vector<KeyHash> hashes;
  hashes.reserve(keys.size());
  for (auto key : keys) hashes.push_back(hash_key(seed, key));

  std::vector<std::vector<std::size_t>> buckets(pair_count);
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[hashes[i].g % pair_count].push_back(i);
  std::vector<std::size_t> by_size(pair_count);
  std::iota(by_size.begin(), by_size.end(), 0);
  // Large buckets are placed while most slots are still free. The stable sort keeps equal-sized
  // buckets in index order, so the same keys always give the same table.
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  PerfectHash result{.seed = seed, .displacements = std::vector<Displacement>(pair_count), .order = {}};
  result.order.assign(keys.size(), kFree);
  // Slots claimed by the pair being tried carry its attempt number, so no clearing is needed.
  std::vector<std::uint64_t> claimed(keys.size(), 0);
  std::uint64_t attempt = 0;
  std::vector<std::uint32_t> slots;

  for (std::size_t b : by_size) {
    const auto& bucket = buckets[b];
    // Buckets are sorted largest first, so the first empty bucket means all the rest are empty
    // too; their pairs stay {0, 0}.
    if (bucket.empty()) break;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++attempt;
        slots.clear();
        bool fits = true;
        for (std::size_t key : bucket) {
          const std::uint32_t s = slot_of(hashes[key], {d1, d2}, n);
          // The stamp test catches two keys of this bucket landing on the same slot within one
          // trial.
          if (result.order[s] != kFree || claimed[s] == attempt) {
            fits = false;
            break;
          }
          claimed[s] = attempt;
          slots.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < bucket.size(); ++i) result.order[slots[i]] = bucket[i];
        result.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    // If any bucket has no fitting pair among the n * n tried, the whole seed is abandoned.
    if (!placed) return std::nullopt;
  }
  return result;
}

}  // namespace

KeyHash hash_key(std::uint64_t seed, std::string_view key) {
  const support::Hash128 h = support::siphash13_128(0, seed, key);
  return KeyHash{.g = static_cast<std::uint32_t>(h.high >> 32),
                 .f1 = static_cast<std::uint32_t>(h.low),
                 .f2 = static_cast<std::uint32_t>(h.low >> 32)};
}

const Entry* find(const Table& table, std::string_view key) {
  // Guards the modulo below against zero; an empty table finds nothing.
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const KeyHash h = hash_key(table.seed, key);
  const Displacement d = table.displacements[h.g % table.displacements.size()];
  const Entry& entry = table.entries[slot_of(h, d, static_cast<std::uint32_t>(table.entries.size()))];
  // Every key maps to some slot, so only this comparison tells an absent key from a stored one.
  return entry.key() == key ? &entry : nullptr;
}

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are found on a sorted copy. try_seed still gets the keys in the caller's order, so
  // the indexes in order refer to the caller's span.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;

  std::uint64_t state = kFirstSeed;
  for (int i = 0; i < kSeedAttempts; ++i) {
    if (auto built = try_seed(next_seed(state), keys)) return built;
  }
  // Also reached when all 32 seeds fail, not only when the keys hold duplicates.
  return std::nullopt;
}

}  // namespace assets
