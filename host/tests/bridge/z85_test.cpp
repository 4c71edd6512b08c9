/*
 * Checks the Z85 encoder and decoder: a known vector in both directions, a round trip of every
 * byte value, and the refusals. Encoding returns an optional text and decoding returns optional
 * bytes.
 */
#include "support/z85.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(Z85, MatchesTheReferenceVector) {
  const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(support::z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(support::z85_decode("HelloWorld"), bytes);
}

TEST(Z85, RoundTripsEveryByteValueAndTheExtremes) {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const auto text = support::z85_encode(bytes);
  ASSERT_TRUE(text);
  // 256 bytes form 64 groups of four, and each group codes as five characters: 64 × 5 = 320.
  EXPECT_EQ(text->size(), 320u);
  EXPECT_EQ(support::z85_decode(*text), bytes);

  const std::vector<std::uint8_t> zeros(4, 0x00), ones(4, 0xff);
  EXPECT_EQ(support::z85_encode(zeros), "00000");
  EXPECT_EQ(support::z85_encode(ones), "%nSc0");
  EXPECT_EQ(support::z85_decode("%nSc0"), ones);
}

TEST(Z85, RefusesWhatItCannotCode) {
  const std::vector<std::uint8_t> three(3, 1);
  // Only whole groups of four bytes encode, so three bytes are refused.
  EXPECT_FALSE(support::z85_encode(three));
  EXPECT_FALSE(
      support::z85_decode("Hello"
                          "W"));                // not a multiple of five
  EXPECT_FALSE(support::z85_decode("Hell\""));  // outside the alphabet
  // "%nSc0" decodes to 0xffffffff, so raising its last digit by one goes past 2^32 - 1.
  EXPECT_FALSE(support::z85_decode("%nSc1"));   // above 2^32 - 1
  // An empty text has zero groups and gives no bytes rather than a refusal.
  EXPECT_EQ(support::z85_decode(""), std::vector<std::uint8_t>{});
}

}  // namespace
