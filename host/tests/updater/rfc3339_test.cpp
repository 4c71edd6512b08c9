/*
 * Checks support::parse_rfc3339 and support::format_rfc3339 together. Valid times are parsed and
 * written back in a fixed form. Malformed or out-of-range text gives an error naming the first
 * component that failed. Writing refuses DateTime fields that cannot be expressed.
 */
#include "support/rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

using support::DateTime;

TEST(Rfc3339, ReadsAndWritesBack) {
  struct Case {
    const char* text;
    const char* written;
  };
  // The written form changes some inputs. Lower-case t and z become upper case, and +00:00 or
  // -00:00 become Z. A fraction keeps its digits, is cut to at most nine, and an all-zero one is
  // dropped. A leap second of 60 and the year 0 are accepted.
  for (const Case& c : {
           Case{"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
           Case{"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
           Case{"1985-04-12T23:20:50.52Z", "1985-04-12T23:20:50.52Z"},
           Case{"1996-12-19T16:39:57-08:00", "1996-12-19T16:39:57-08:00"},
           Case{"1990-12-31T23:59:60Z", "1990-12-31T23:59:60Z"},
           Case{"1937-01-01T12:00:27.87+00:20", "1937-01-01T12:00:27.87+00:20"},
           Case{"2024-02-29T00:00:00+00:00", "2024-02-29T00:00:00Z"},
           Case{"2024-02-29T00:00:00-00:00", "2024-02-29T00:00:00Z"},
           Case{"2000-01-01T00:00:00.000000001Z", "2000-01-01T00:00:00.000000001Z"},
           Case{"2000-01-01T00:00:00.1234567891234Z", "2000-01-01T00:00:00.123456789Z"},
           Case{"2000-01-01T00:00:00.000Z", "2000-01-01T00:00:00Z"},
           Case{"0000-01-01T00:00:00+23:59", "0000-01-01T00:00:00+23:59"},
       }) {
    auto parsed = support::parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    auto written = support::format_rfc3339(*parsed);
    ASSERT_TRUE(written.ok()) << c.text;
    EXPECT_EQ(*written, c.written);
  }
  // The offset is stored as signed minutes: -08:00 is -8 × 60 = -480.
  EXPECT_EQ(support::parse_rfc3339("1996-12-19T16:39:57-08:00")->offset_minutes, -480);
}

TEST(Rfc3339, RefusesMalformedAndOutOfRangeTimes) {
  struct Case {
    const char* text;
    const char* description;
  };
  // Days are checked against month length and leap years: 2024-02-29 passes above, while 2023 and
  // 1900 (divisible by 100 but not 400) fail. Seconds allow 60 but not 61. A date alone fails on
  // the hour, and a time without a zone fails on the offset hour.
  for (const Case& c : {
           Case{"2024-13-01T00:00:00Z", "the 'month' component is out of range"},
           Case{"2024-00-01T00:00:00Z", "the 'month' component is out of range"},
           Case{"2023-02-29T00:00:00Z", "the 'day' component is out of range"},
           Case{"1900-02-29T00:00:00Z", "the 'day' component is out of range"},
           Case{"2024-04-31T00:00:00Z", "the 'day' component is out of range"},
           Case{"2024-01-01T24:00:00Z", "the 'hour' component is out of range"},
           Case{"2024-01-01T00:60:00Z", "the 'minute' component is out of range"},
           Case{"2024-01-01T00:00:61Z", "the 'second' component is out of range"},
           Case{"2024-01-01T00:00:00+24:00", "the 'offset hour' component is out of range"},
           Case{"2024-01-01T00:00:00+01:60", "the 'offset minute' component is out of range"},
           Case{"2024-01-01", "the 'hour' component could not be parsed"},
           Case{"2024-01-01T00:00:00", "the 'offset hour' component could not be parsed"},
           Case{"2024-01-01T00:00:00.Z", "the 'nanosecond' component could not be parsed"},
           Case{"2024-01-01 00:00:00Z", "the 'hour' component could not be parsed"},
           Case{"24-01-01T00:00:00Z", "the 'year' component could not be parsed"},
           Case{"2024-1-01T00:00:00Z", "the 'month' component could not be parsed"},
           Case{"2024-01-01T00:00:00+0100", "the 'offset minute' component could not be parsed"},
           Case{"2024-01-01T00:00:00Zjunk", "unexpected trailing characters"},
           Case{"", "the 'year' component could not be parsed"},
       }) {
    auto parsed = support::parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.description) << c.text;
  }
}

TEST(Rfc3339, WritingFailsForFieldsOutOfRange) {
  // Designated initializers leave every other field at its default, so each call breaks one limit
  // only: a year outside 0 to 9999, a nanosecond value equal to a full second, or a 1440-minute
  // (24-hour) offset.
  EXPECT_FALSE(support::format_rfc3339(DateTime{.year = 10000}).ok());
  EXPECT_FALSE(support::format_rfc3339(DateTime{.year = -1}).ok());
  EXPECT_FALSE(support::format_rfc3339(DateTime{.nanosecond = 1'000'000'000}).ok());
  EXPECT_FALSE(support::format_rfc3339(DateTime{.offset_minutes = 1440}).ok());
}

}  // namespace
