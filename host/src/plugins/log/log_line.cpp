/*
 * Formats one logger record as a single line: a UTC timestamp, the target, the level name and the
 * message. level_name supplies the fixed upper-case word that format_line puts in brackets.
 */
#include "plugins/log/log_line.hpp"

namespace plugins::log {
namespace {

// Writes `value` as `width` decimal digits, zeros in front, and returns the end.
char* put_digits(char* out, unsigned value, int width) {
  // Filling from the last position backwards pads with zeros: value 7 with width 2 gives "07", and
  // digits beyond the width are dropped.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

std::string_view level_name(logging::Level level) {
  switch (level) {
    case logging::Level::Error:
      return "ERROR";
    case logging::Level::Warn:
      return "WARN";
    case logging::Level::Info:
      return "INFO";
    case logging::Level::Debug:
      return "DEBUG";
    case logging::Level::Trace:
      return "TRACE";
  }
  // Reached only for a value outside the five named levels.
  return "TRACE";
}

std::string format_line(const logging::Record& record, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Calendar arithmetic on the UTC clock: no time zone, no locale, no lock.
  const auto second = floor<seconds>(now);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  // hh_mm_ss splits the seconds since midnight, e.g. 3725 s gives 01:02:05.
  const hh_mm_ss time{second - day};

  char stamp[] = "[YYYY-MM-DD][HH:MM:SS][";
  // Each put_digits call fills one placeholder, and the +1 or +2 skips separator characters
  // already in the template, so the brackets and dashes stay in place.
  char* p = stamp + 1;
  p = put_digits(p, static_cast<unsigned>(static_cast<int>(date.year())), 4) + 1;
  p = put_digits(p, static_cast<unsigned>(date.month()), 2) + 1;
  p = put_digits(p, static_cast<unsigned>(date.day()), 2) + 2;
  p = put_digits(p, static_cast<unsigned>(time.hours().count()), 2) + 1;
  p = put_digits(p, static_cast<unsigned>(time.minutes().count()), 2) + 1;
  put_digits(p, static_cast<unsigned>(time.seconds().count()), 2);

  const std::string_view level = level_name(record.level);
  std::string line;
  // The reserve counts the two-byte "][" and "] " separators and the line feed, so the appends
  // below do not reallocate.
  line.reserve(sizeof stamp - 1 + record.target.size() + 2 + level.size() + 2 + record.message.size() + 1);
  line.append(stamp, sizeof stamp - 1);
  line.append(record.target);
  line.append("][");
  line.append(level);
  line.append("] ");
  line.append(record.message);
  line.push_back('\n');
  return line;
}

}  // namespace plugins::log
