#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater_install/test_files.hpp"

namespace {

struct Case {
  std::string input;
  std::string decoded;  // when `error` is empty
  std::string error;
};

void PrintTo(const Case& c, std::ostream* os) { *os << test_files::printable(c.input); }

class Base64Decode : public testing::TestWithParam<Case> {};

TEST_P(Base64Decode, GivesTheBytesOrNamesTheFault) {
  const Case& c = GetParam();
  const auto result = support::base64_decode(c.input);
  if (c.error.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(std::string(result->begin(), result->end()), c.decoded);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    testing::Values(
        Case{"", "", ""}, Case{"Zg==", "f", ""}, Case{"Zm8=", "fo", ""}, Case{"Zm9v", "foo", ""},
        Case{"Zm9vYmFy", "foobar", ""}, Case{"+/+/", "\xfb\xff\xbf", ""}, Case{"AA==", std::string(1, '\0'), ""},
        // Symbols outside the standard alphabet, wherever they are.
        Case{"Zm9v!mFy", "", "Invalid symbol '!', offset 4."}, Case{"Zm9-", "", "Invalid symbol '-', offset 3."},
        Case{"Zm9_", "", "Invalid symbol '_', offset 3."}, Case{"Zm 9v", "", "Invalid symbol 0x20, offset 2."},
        Case{"Zm9v\n", "", "Invalid symbol 0x0A, offset 4."},
        Case{"Zm9v\xc3\xa9", "", "Invalid symbol 0xC3, offset 4."},
        // Nothing but padding may follow padding.
        Case{"Zg==Zg==", "", "Invalid symbol 'Z', offset 4."}, Case{"Zm=v", "", "Invalid symbol 'v', offset 3."},
        // One symbol of a group of four cannot hold a byte.
        Case{"Z", "", "Invalid input length."}, Case{"Zm9vY", "", "Invalid input length."},
        Case{"Z===", "", "Invalid input length."},
        // Padding must be present and exactly what the length needs.
        Case{"Zg", "", "Invalid padding."}, Case{"Zm8", "", "Invalid padding."}, Case{"Zg=", "", "Invalid padding."},
        Case{"Zm8==", "", "Invalid padding."}, Case{"Zm9v=", "", "Invalid padding."}, Case{"=", "", "Invalid padding."},
        Case{"====", "", "Invalid padding."},
        // Bits beyond the last byte must be zero, so each byte string has one text.
        Case{"Zh==", "", "Invalid last symbol 'h', offset 1."},
        Case{"Zm9=", "", "Invalid last symbol '9', offset 2."}));

// Every length from 0 to 64 bytes, every byte value: what the system's encoder writes is
// read back exactly.
TEST(Base64Decode, ReadsBackWhatTheSystemEncoderWrites) {
  test_files::TempDir dir;
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>((i * 167 + 13) & 0xFF));
  for (std::size_t length = 0; length <= 64; ++length) {
    const std::string bytes = all.substr(length * 3, length);
    test_files::write_file(dir / "data", bytes);
    const auto decoded = support::base64_decode(test_files::base64_of_file(dir / "data"));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << "length " << length;
  }
}

}  // namespace
