/*
 * Checks support::Version against the semantic versioning standard. It covers which strings parse,
 * that valid text writes back unchanged, and the two orderings. precedence ignores build metadata.
 * total_order and equality count it, ranking a version with metadata above the same version
 * without it.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

namespace {

using support::Version;

// Parses text that is expected to be valid. A failure is recorded as a test failure and a default
// Version is returned, so the caller keeps going instead of dereferencing a failed result.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : Version{};
}

// The standard's valid examples read and write back unchanged.
TEST(SemVer, StandardValidExamplesRoundTrip) {
  // The list includes three components at the largest 64-bit value, and build identifiers with
  // leading zeros, which build metadata allows.
  for (const char* text : {"0.0.4",
                           "1.2.3",
                           "10.20.30",
                           "1.1.2-prerelease+meta",
                           "1.1.2+meta",
                           "1.1.2+meta-valid",
                           "1.0.0-alpha",
                           "1.0.0-beta",
                           "1.0.0-alpha.beta",
                           "1.0.0-alpha.beta.1",
                           "1.0.0-alpha.1",
                           "1.0.0-alpha0.valid",
                           "1.0.0-alpha.0valid",
                           "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
                           "1.0.0-rc.1+build.1",
                           "2.0.0-rc.1+build.123",
                           "1.2.3-beta",
                           "10.2.3-DEV-SNAPSHOT",
                           "1.2.3-SNAPSHOT-123",
                           "2.0.0+build.1848",
                           "2.0.1-alpha.1227",
                           "1.0.0-alpha+beta",
                           "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
                           "1.2.3----R-S.12.9.1--.12+meta",
                           "1.2.3----RC-SNAPSHOT.12.9.1--.12",
                           "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
                           "18446744073709551615.18446744073709551615.18446744073709551615",
                           "1.0.0-0A.is.legal",
                           "1.0.0-x-y-z.--",
                           "1.0.0+21AF26D3----117B344092BD",
                           "1.0.0+001"}) {
    EXPECT_EQ(v(text).to_string(), text);
  }
  // Identifiers are kept as split strings, so "7" and "001" stay text, leading zeros included.
  const Version parts = v("1.1.2-prerelease.7+meta.001");
  EXPECT_EQ(parts.major, 1u);
  EXPECT_EQ(parts.minor, 1u);
  EXPECT_EQ(parts.patch, 2u);
  EXPECT_EQ(parts.pre, (std::vector<std::string>{"prerelease", "7"}));
  EXPECT_EQ(parts.build, (std::vector<std::string>{"meta", "001"}));
}

TEST(SemVer, StandardInvalidExamplesFail) {
  // Besides the standard's list, the empty string, surrounding spaces, a leading v, an empty
  // pre-release or build after its separator, and a non-ASCII identifier are all refused.
  // Components past 64 bits fail as well.
  for (const char* text : {"1",
                           "1.2",
                           "1.2.3-0123",
                           "1.2.3-0123.0123",
                           "1.1.2+.123",
                           "+invalid",
                           "-invalid",
                           "-invalid+invalid",
                           "-invalid.01",
                           "alpha",
                           "alpha.beta",
                           "alpha.beta.1",
                           "alpha.1",
                           "alpha+beta",
                           "alpha_beta",
                           "alpha.",
                           "alpha..",
                           "beta",
                           "1.0.0-alpha_beta",
                           "-alpha.",
                           "1.0.0-alpha..",
                           "1.0.0-alpha..1",
                           "1.0.0-alpha...1",
                           "1.0.0-alpha....1",
                           "1.0.0-alpha.....1",
                           "1.0.0-alpha......1",
                           "1.0.0-alpha.......1",
                           "01.1.1",
                           "1.01.1",
                           "1.1.01",
                           "1.2.3.DEV",
                           "1.2-SNAPSHOT",
                           "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
                           "1.2-RC-SNAPSHOT",
                           "-1.0.3-gamma+b7718",
                           "+justmeta",
                           "9.8.7+meta+meta",
                           "9.8.7-whatever+meta+meta",
                           "99999999999999999999999.999999999999999999.99999999999999999",
                           "",
                           "1.0.0-",
                           "1.0.0+",
                           " 1.0.0",
                           "1.0.0 ",
                           "v1.0.0",
                           "1.0.0-é"}) {
    EXPECT_FALSE(Version::parse(text).ok()) << text;
  }
}

// The standard's precedence chains: each version ranks strictly below the next.
TEST(SemVer, PrecedenceFollowsTheStandardsChains) {
  // Each inner list rises step by step. Checking every neighbouring pair in both directions shows
  // precedence orders them strictly and is antisymmetric.
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
       "1.0.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-10a", "1.0.0-9a"},  // numeric by value, below alphanumeric, text by ASCII
      {"1.0.0-A", "1.0.0-a"},
      {"1.9.0", "1.10.0", "1.11.0"},
  };
  for (const auto& chain : chains) {
    // Stopping one short keeps chain[i + 1] in range for every chain.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      EXPECT_TRUE(Version::precedence(v(chain[i]), v(chain[i + 1])) < 0) << chain[i] << " < " << chain[i + 1];
      EXPECT_TRUE(Version::precedence(v(chain[i + 1]), v(chain[i])) > 0) << chain[i + 1] << " > " << chain[i];
    }
  }
}

TEST(SemVer, BuildMetadataIsIgnoredByPrecedenceAndRanksAboveNoneInTheTotalOrder) {
  // Versions that differ only in build metadata have equal precedence.
  EXPECT_TRUE(Version::precedence(v("1.0.0-alpha+001"), v("1.0.0-alpha")) == 0);
  EXPECT_TRUE(Version::precedence(v("1.0.0+20130313144700"), v("1.0.0+exp.sha.5114f85")) == 0);
  EXPECT_TRUE(Version::total_order(v("0.2.1+1"), v("0.2.1")) > 0);
  EXPECT_TRUE(Version::total_order(v("0.2.1"), v("0.2.1+1")) < 0);
  // Metadata only breaks ties: 0.2.1+zzz still ranks below 0.2.2.
  EXPECT_TRUE(Version::total_order(v("0.2.1+zzz"), v("0.2.2")) < 0);
  EXPECT_TRUE(Version::total_order(v("0.2.1+1"), v("0.2.1+1")) == 0);
  // Equality follows the total order, so two versions that differ only in metadata are unequal.
  // This is why the updater's Different rule counts 0.2.1+1 as an update.
  EXPECT_NE(v("0.2.1+1"), v("0.2.1"));
}

}  // namespace
