/*
 * Parses and formats RFC 3339 timestamps. parse_rfc3339 walks the text left to right with a Reader
 * that advances only on success, filling a DateTime field by field and naming the first component
 * that fails. Both it and format_rfc3339 pass the value through check_ranges, so only a value that
 * passes those checks is returned or written.
 */
#include "support/rfc3339.hpp"

#include <cstdio>

namespace support {
namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be between 1 and 12 here, and check_ranges tests it before it calls this.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Reads the next run of exactly `width` digits.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool digits(std::size_t width, int& out) {
    // pos_ never exceeds the text's size, so this subtraction cannot wrap.
    if (text_.size() - pos_ < width) return false;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += width;
    out = value;
    return true;
  }
  // b is an alternative spelling, as with 'T' or 't', and '\0' means there is none.
  bool literal(char a, char b = '\0') {
    if (pos_ < text_.size() && (text_[pos_] == a || (b != '\0' && text_[pos_] == b))) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Error component(const char* name) { return error(std::string("the '") + name + "' component could not be parsed"); }
Error out_of_range(const char* name) { return error(std::string("the '") + name + "' component is out of range"); }

Result<void> check_ranges(const DateTime& v) {
  if (v.year < 0 || v.year > 9999) return out_of_range("year");
  if (v.month < 1 || v.month > 12) return out_of_range("month");
  if (v.day < 1 || v.day > days_in_month(v.year, v.month)) return out_of_range("day");
  if (v.hour < 0 || v.hour > 23) return out_of_range("hour");
  if (v.minute < 0 || v.minute > 59) return out_of_range("minute");
  // The value 60 admits a leap second. The day is checked against the month's length, so
  // 2023-02-29 fails while 2024-02-29 passes.
  if (v.second < 0 || v.second > 60) return out_of_range("second");
  if (v.nanosecond > 999'999'999) return out_of_range("nanosecond");
  // The limit is 23:59 either way, which matches the parser's own hour and minute limits.
  if (v.offset_minutes < -1439 || v.offset_minutes > 1439) return out_of_range("offset");
  return {};
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader r(text);
  DateTime v;
  if (!r.digits(4, v.year)) return component("year");
  if (!r.literal('-') || !r.digits(2, v.month)) return component("month");
  if (!r.literal('-') || !r.digits(2, v.day)) return component("day");
  if (!r.literal('T', 't') || !r.digits(2, v.hour)) return component("hour");
  if (!r.literal(':') || !r.digits(2, v.minute)) return component("minute");
  if (!r.literal(':') || !r.digits(2, v.second)) return component("second");
  if (r.literal('.')) {
    if (!r.peek_digit()) return component("nanosecond");
    // Each digit is worth a tenth of the one before: ".25" gives 200000000 + 50000000 = 250000000.
    // After nine digits scale is 0, so any further digits are read but add nothing.
    std::uint32_t scale = 100'000'000;
    int digit = 0;
    while (r.peek_digit()) {
      (void)r.digits(1, digit);
      v.nanosecond += static_cast<std::uint32_t>(digit) * scale;
      scale /= 10;
    }
  }
  if (!r.literal('Z', 'z')) {
    const bool east = r.literal('+');
    // A missing zone is reported as a failure of the offset hour.
    if (!east && !r.literal('-')) return component("offset hour");
    int hours = 0, minutes = 0;
    if (!r.digits(2, hours)) return component("offset hour");
    if (!r.literal(':') || !r.digits(2, minutes)) return component("offset minute");
    if (hours > 23) return out_of_range("offset hour");
    if (minutes > 59) return out_of_range("offset minute");
    // An offset west of UTC is negative: "-05:30" gives -330. "-00:00" becomes 0, and it formats
    // back as 'Z'.
    v.offset_minutes = (east ? 1 : -1) * (hours * 60 + minutes);
  }
  if (!r.at_end()) return error("unexpected trailing characters");
  if (auto ranges = check_ranges(v); !ranges) return ranges.take_error();
  return v;
}

Result<std::string> format_rfc3339(const DateTime& v) {
  if (auto ranges = check_ranges(v); !ranges) return ranges.take_error();
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day, v.hour,
                        v.minute, v.second);
  std::string out(buffer, static_cast<std::size_t>(n));
  if (v.nanosecond != 0) {
    n = std::snprintf(buffer, sizeof buffer, ".%09u", v.nanosecond);
    std::string fraction(buffer, static_cast<std::size_t>(n));
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (v.offset_minutes == 0) {
    out += 'Z';
  } else {
    // An offset of -330 gives a magnitude of 330 and the text "-05:30".
    const int magnitude = v.offset_minutes < 0 ? -v.offset_minutes : v.offset_minutes;
    n = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", v.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace support
