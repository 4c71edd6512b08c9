// The hash-and-displace perfect hash, built as the build tool builds it.
#include "assets/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A table over `paths` in the order the hash assigns; each entry's stream is empty.
struct BuiltTable {
  // Throws when no hash can be built, for example for repeated keys. Entries are laid out in
  // hash.order, so slot i holds paths[order[i]]. Entries point at the characters of this object's
  // own `paths`, and the table views its `entries`.
  explicit BuiltTable(std::vector<std::string> p) : paths(std::move(p)) {
    std::vector<std::string_view> keys(paths.begin(), paths.end());
    auto built = assets::build_perfect_hash(keys);
    if (!built) throw std::runtime_error("no perfect hash");
    hash = std::move(*built);
    for (std::size_t index : hash.order) {
      entries.push_back({paths[index].data(), paths[index].size(), nullptr, 0, 0});
    }
    table = {.seed = hash.seed, .displacements = hash.displacements, .entries = entries};
  }
  std::vector<std::string> paths;
  assets::PerfectHash hash;
  std::vector<assets::Entry> entries;
  assets::Table table;
};

// The four shapes cycle by i % 4, and the numbers make each path unique. They mix long font names,
// mid-length chunk names and very short paths.
std::vector<std::string> generated_paths(std::size_t n) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0:
        paths.push_back("/assets/noto-serif-latin-" + std::to_string(i) + "-normal-Bx3k" + std::to_string(i * 7) +
                        ".woff2");
        break;
      case 1:
        paths.push_back("/assets/chunk-" + std::to_string(i) + ".js");
        break;
      case 2:
        paths.push_back("/fonts/F" + std::to_string(i) + ".ttf");
        break;
      default:
        paths.push_back("/t" + std::to_string(i));
        break;
    }
  }
  return paths;
}

TEST(PerfectHash, FindsEveryKeyAndMissesEveryOtherForThousandsOfPaths) {
  const BuiltTable t(generated_paths(3000));
  // 3000 keys at five keys per displacement pair gives 600 pairs.
  EXPECT_EQ(t.hash.displacements.size(), 600u);  // five keys per pair
  ASSERT_EQ(t.entries.size(), 3000u);
  for (const auto& path : t.paths) {
    const assets::Entry* entry = assets::find(t.table, path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->key(), path);
  }
  const std::set<std::string> present(t.paths.begin(), t.paths.end());
  for (const auto& path : t.paths) {
    // Near misses: one extra character, the last character dropped, the character after the first
    // "/" replaced by 'X', and a trailing "/". A miss that happens to be another real key is
    // skipped.
    for (const std::string& other : {path + "x", path.substr(0, path.size() - 1), "/X" + path.substr(1), path + "/"}) {
      if (!present.contains(other)) {
        EXPECT_EQ(assets::find(t.table, other), nullptr) << other;
      }
    }
  }
  // The empty key must miss even though no table key is empty.
  EXPECT_EQ(assets::find(t.table, ""), nullptr);
}

// The build is deterministic: the same keys give the same seed, the same order and every
// displacement pair unchanged.
TEST(PerfectHash, SameKeysGiveTheSameSeedPairsAndOrder) {
  const BuiltTable a(generated_paths(500));
  const BuiltTable b(generated_paths(500));
  EXPECT_EQ(a.hash.seed, b.hash.seed);
  EXPECT_EQ(a.hash.order, b.hash.order);
  ASSERT_EQ(a.hash.displacements.size(), b.hash.displacements.size());
  for (std::size_t i = 0; i < a.hash.displacements.size(); ++i) {
    EXPECT_EQ(a.hash.displacements[i].d1, b.hash.displacements[i].d1);
    EXPECT_EQ(a.hash.displacements[i].d2, b.hash.displacements[i].d2);
  }
}

TEST(PerfectHash, SmallAndEmptyTablesAndRepeatedKeys) {
  const BuiltTable one({"/index.html"});
  EXPECT_NE(assets::find(one.table, "/index.html"), nullptr);
  EXPECT_EQ(assets::find(one.table, "/index.htm"), nullptr);

  // With no keys the build still succeeds, and both it and a default Table must miss.
  const BuiltTable none({});
  EXPECT_TRUE(none.table.entries.empty());
  EXPECT_EQ(assets::find(none.table, "/index.html"), nullptr);
  EXPECT_EQ(assets::find(assets::Table{}, "/"), nullptr);

  const std::vector<std::string_view> repeated{"/a", "/b", "/a"};
  // A repeated key makes building fail instead of producing a table.
  EXPECT_EQ(assets::build_perfect_hash(repeated), std::nullopt);
}

}  // namespace
