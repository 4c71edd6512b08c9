/*
 * Tests decode_log_call, which turns the JSON arguments of the page's log command into a
 * logging::Record or an error text. The first two tests check accepted input: the level numbers,
 * how an optional location is folded into the target, and how file, line and keyValues are
 * carried. The third checks each rejection and the exact wording of its message, which names the
 * argument, the command and what was found.
 */
#include "plugins/log/log_command.hpp"

#include <gtest/gtest.h>

namespace {

using logging::Level;
using nlohmann::json;
using plugins::log::decode_log_call;

// Levels 1 to 5 map to Trace through Error in order. Without a location the target is plain
// "webview"; with one it becomes "webview:" plus the location, even when the location is empty.
TEST(LogCommand, DecodesTheRecord) {
  struct Case {
    const char* args;
    Level level;
    const char* target;
    const char* message;
  };
  // The last cases show that a message may be empty or span lines and that an unknown field is
  // ignored rather than refused.
  const Case cases[] = {
      {R"({"level": 1, "message": "m"})", Level::Trace, "webview", "m"},
      {R"({"level": 2, "message": "m"})", Level::Debug, "webview", "m"},
      {R"({"level": 3, "message": "m"})", Level::Info, "webview", "m"},
      {R"({"level": 4, "message": "m"})", Level::Warn, "webview", "m"},
      {R"({"level": 5, "message": "m"})", Level::Error, "webview", "m"},
      {R"({"level": 3, "message": "m", "location": ""})", Level::Info, "webview:", "m"},
      {R"({"level": 3, "message": "m", "location": "render@app.js:10:5"})", Level::Info, "webview:render@app.js:10:5",
       "m"},
      {R"({"level": 3, "message": "one\ntwo"})", Level::Info, "webview", "one\ntwo"},
      {R"({"level": 3, "message": ""})", Level::Info, "webview", ""},
      {R"({"level": 3, "message": "m", "unknown": [1]})", Level::Info, "webview", "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto decoded = decode_log_call(json::parse(c.args));
    ASSERT_TRUE(decoded) << decoded.error();
    const logging::Record record = decoded->record();
    EXPECT_EQ(record.level, c.level);
    EXPECT_EQ(record.target, c.target);
    EXPECT_EQ(record.message, c.message);
    // Fields that were not sent stay empty: no file, no line and a null key_values pointer, rather
    // than empty values.
    EXPECT_FALSE(record.file);
    EXPECT_FALSE(record.line);
    EXPECT_EQ(record.key_values, nullptr);
  }
}

TEST(LogCommand, KeepsTheOptionalFieldsWithTheRecord) {
  // 4294967295 is the largest unsigned 32-bit value and must be kept whole; an empty text is a
  // valid key value.
  auto decoded = decode_log_call(json::parse(
      R"({"level": 4, "message": "m", "file": "app.js", "line": 4294967295, "keyValues": {"a": "1", "b": ""}})"));
  ASSERT_TRUE(decoded) << decoded.error();
  const logging::Record record = decoded->record();
  EXPECT_EQ(record.file, "app.js");
  EXPECT_EQ(record.line, 4294967295u);
  ASSERT_NE(record.key_values, nullptr);
  EXPECT_EQ(*record.key_values, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}));

  // A value built in code (signed) decodes like one read from a page's text.
  auto built = decode_log_call(json{{"level", 3}, {"message", "m"}, {"line", 0}});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->record().line, 0u);
}

TEST(LogCommand, RejectsNamingTheArgumentTheCommandAndTheCause) {
  struct Case {
    const char* args;
    const char* error;
  };
  // Each message has the form "invalid args `name` for command `log`: cause", with the name left
  // out when the arguments as a whole are not an object. Numbers outside 1 to 5, fractions and
  // texts are all refused for level with no conversion, and a null optional field is refused
  // rather than treated as absent.
  const Case cases[] = {
      {R"({"level": 0, "message": "m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number 0"},
      {R"({"level": 6, "message": "m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number 6"},
      {R"({"level": -3, "message": "m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number -3"},
      {R"({"level": 3.5, "message": "m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number 3.5"},
      {R"({"level": "3", "message": "m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found a text"},
      {R"({"level": null, "message": "m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found null"},
      {R"({"message": "m"})", "invalid args `level` for command `log`: the argument is missing"},
      {R"({"level": 3})", "invalid args `message` for command `log`: the argument is missing"},
      {R"({"level": 3, "message": 7})",
       "invalid args `message` for command `log`: expected a text, found the number 7"},
      {R"({"level": 3, "message": "m", "location": 1})",
       "invalid args `location` for command `log`: expected a text, found the number 1"},
      {R"({"level": 3, "message": "m", "location": null})",
       "invalid args `location` for command `log`: expected a text, found null"},
      {R"({"level": 3, "message": "m", "file": ["a"]})",
       "invalid args `file` for command `log`: expected a text, found an array"},
      {R"({"level": 3, "message": "m", "line": -1})",
       "invalid args `line` for command `log`: expected an unsigned 32-bit integer, found the number -1"},
      {R"({"level": 3, "message": "m", "line": 4294967296})",
       "invalid args `line` for command `log`: expected an unsigned 32-bit integer, found the number 4294967296"},
      {R"({"level": 3, "message": "m", "line": "12"})",
       "invalid args `line` for command `log`: expected an unsigned 32-bit integer, found a text"},
      {R"({"level": 3, "message": "m", "keyValues": ["a"]})",
       "invalid args `keyValues` for command `log`: expected an object of text values, found an array"},
      {R"({"level": 3, "message": "m", "keyValues": {"a": 1}})",
       "invalid args `keyValues` for command `log`: expected a text as the value of \"a\", found the number 1"},
      {R"([3, "m"])", "invalid args for command `log`: expected an object, found an array"},
  };
  // The found part quotes numbers as given, so 3.5 and 4294967296 appear unchanged, and line is
  // bounded on both ends by -1 and 4294967296.
  for (const Case& c : cases) {
    auto decoded = decode_log_call(json::parse(c.args));
    ASSERT_FALSE(decoded) << c.args;
    EXPECT_EQ(decoded.error(), c.error) << c.args;
  }
}

}  // namespace
