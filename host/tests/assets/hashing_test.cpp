// SipHash against libsodium's SipHash-2-4 (128-bit output), and base64 against RFC 4648.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <vector>

#include "support/base64.hpp"
#include "support/siphash.hpp"

namespace {

// Reads eight bytes as one little-endian 64-bit word. The loop starts at p[7] and shifts each
// earlier byte in below it, so the bytes 01 00 00 00 00 00 00 00 give 1. This turns libsodium's
// byte key and 16-byte result into the word pairs that siphash_128 takes and returns.
std::uint64_t le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The reference vectors' key (bytes 0..15) and messages (bytes 0..n-1), every length that
// exercises a partial and a whole last block.
TEST(SipHash, MatchesTheReferenceSipHash24ForEveryLengthUpTo64) {
  ASSERT_GE(sodium_init(), 0);
  std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> key{};
  for (unsigned i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  std::vector<std::uint8_t> message;
  // Lengths 0 through 64 cover the empty message, every partial last block from 1 to 7 bytes, and
  // whole blocks up to eight of them. The byte is appended at the end of each pass, so pass n
  // hashes the bytes 0..n-1.
  for (unsigned n = 0; n <= 64; ++n) {
    std::array<unsigned char, crypto_shorthash_siphashx24_BYTES> expected{};
    crypto_shorthash_siphashx24(expected.data(), message.data(), message.size(), key.data());
    // Bytes 0..7 of the key become the first key word and bytes 8..15 the second, both read
    // little-endian, as libsodium reads its key.
    const support::Hash128 got = support::siphash_128(2, 4, le64(key.data()), le64(key.data() + 8), message);
    EXPECT_EQ(got, (support::Hash128{le64(expected.data()), le64(expected.data() + 8)})) << "length " << n;
    message.push_back(static_cast<std::uint8_t>(n));
  }
}

TEST(SipHash, OneThreeIsTheTableHashAndDependsOnEveryInput) {
  const auto h = support::siphash13_128(0, 7, "/index.html");
  // "/index.html" is 11 bytes long. siphash13_128 must equal the general function with 1
  // compression round and 3 finalization rounds.
  EXPECT_EQ(h, support::siphash_128(1, 3, 0, 7, {reinterpret_cast<const std::uint8_t*>("/index.html"), 11}));
  // The next four checks each change one input: the round counts, the second key word, the first
  // key word, and the last byte of the message. Each change must give a different hash.
  EXPECT_NE(h, support::siphash_128(2, 4, 0, 7, {reinterpret_cast<const std::uint8_t*>("/index.html"), 11}));
  EXPECT_NE(h, support::siphash13_128(0, 8, "/index.html"));
  EXPECT_NE(h, support::siphash13_128(1, 7, "/index.html"));
  EXPECT_NE(h, support::siphash13_128(0, 7, "/index.htmm"));
}

TEST(Base64, EncodesTheRfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  // The last case uses bytes above 0x7F, so the encoder must treat its input as unsigned.
  for (auto [in, out] : cases) {
    EXPECT_EQ(support::base64_encode({reinterpret_cast<const std::uint8_t*>(in.data()), in.size()}), out) << in;
  }
}

}  // namespace
