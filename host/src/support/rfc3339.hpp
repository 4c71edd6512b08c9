#pragma once
// RFC 3339 date-times: parsing into a plain record that keeps the written offset, and
// writing back.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

struct DateTime {
  int year = 1970;  // 0 to 9999
  int month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;  // second 60 is a leap second
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC, -1439 to 1439

  bool operator==(const DateTime&) const = default;
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "T" and "Z" may be lower case.
// Fractions beyond nanoseconds are cut off.
Result<DateTime> parse_rfc3339(std::string_view text);

// Writes the date-time back: fraction without trailing zeros (none when zero), "Z" for a
// zero offset. Fails when a field lies outside its range.
Result<std::string> format_rfc3339(const DateTime& value);

}  // namespace support
