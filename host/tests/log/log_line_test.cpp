/*
 * Checks format_line, which turns a record and a UTC instant into one line: bracketed date and
 * time, then target, upper-case level name and message, ending with a newline. The table covers
 * every level, zero padding, milliseconds dropped rather than rounded, line breaks kept inside the
 * message, an empty message, and the file, line and key-value fields, which never reach the text.
 * A second test sets a zone far east of UTC to show that the stamp ignores local time.
 */
#include "plugins/log/log_line.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "log/log_test_support.hpp"

namespace {

using namespace std::chrono;
using logging::Level;
using logging::Record;
using plugins::log::format_line;

// Builds an instant in UTC from calendar parts; utc(2024, 2, 29, 23, 59, 59, 999) is the last
// millisecond of a leap day, which must still print as 23:59:59 on 02-29.
sys_time<milliseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST(LogLine, LayoutOfEachPart) {
  struct Case {
    const char* name;
    Record record;
    sys_time<milliseconds> at;
    const char* line;
  };
  const std::map<std::string, std::string> pairs{{"k", "v"}};
  const Case cases[] = {
      {"epoch",
       {.level = Level::Info, .target = "varenta::shell", .message = "ready"},
       utc(1970, 1, 1, 0, 0, 0),
       "[1970-01-01][00:00:00][varenta::shell][INFO] ready\n"},
      {"zeros in front",
       {.level = Level::Warn, .target = "t", .message = "m"},
       utc(2003, 2, 3, 4, 5, 6),
       "[2003-02-03][04:05:06][t][WARN] m\n"},
      {"whole seconds, never rounded up",
       {.level = Level::Error, .target = "t", .message = "m"},
       utc(2024, 2, 29, 23, 59, 59, 999),
       "[2024-02-29][23:59:59][t][ERROR] m\n"},
      {"debug and trace names",
       {.level = Level::Debug, .target = "t", .message = "d"},
       utc(2031, 12, 31, 12, 0, 0),
       "[2031-12-31][12:00:00][t][DEBUG] d\n"},
      {"trace",
       {.level = Level::Trace, .target = "t", .message = "x"},
       utc(2031, 12, 31, 12, 0, 0),
       "[2031-12-31][12:00:00][t][TRACE] x\n"},
      {"line breaks kept as they are",
       {.level = Level::Info, .target = "webview", .message = "one\ntwo\r\nthree"},
       utc(2025, 7, 14, 9, 30, 0),
       "[2025-07-14][09:30:00][webview][INFO] one\ntwo\r\nthree\n"},
      {"empty message",
       {.level = Level::Info, .target = "webview:", .message = ""},
       utc(2025, 7, 14, 9, 30, 0),
       "[2025-07-14][09:30:00][webview:][INFO] \n"},
      {"optional fields written nowhere",
       {.level = Level::Info, .target = "webview", .message = "m", .file = "app.js", .line = 12, .key_values = &pairs},
       utc(2025, 7, 14, 9, 30, 0),
       "[2025-07-14][09:30:00][webview][INFO] m\n"},
  };
  // The case name goes into the failure message, so a report shows which layout broke.
  for (const Case& c : cases) {
    EXPECT_EQ(format_line(c.record, c.at), c.line) << c.name;
  }
}

TEST(LogLine, StampIsUtcWhateverTheTimeZone) {
  // Fourteen hours east of UTC, where local time is already the next day; no time zone
  // database is needed for a zone given this way.
  log_test::ScopedEnv zone("TZ", "LINT-14");
  ::tzset();

  const Record record{.level = Level::Info, .target = "t", .message = "m"};
  // 20:15 UTC is 10:15 on 2025-01-01 fourteen hours east, so a local stamp would show the wrong
  // date.
  EXPECT_EQ(format_line(record, utc(2024, 12, 31, 20, 15, 0)), "[2024-12-31][20:15:00][t][INFO] m\n");
}

}  // namespace
