// Windows command lines: the splitting that the installer start relies on, and the
// quoting of one argument that must survive it.
#include "support/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "updater_install/test_files.hpp"

namespace {
using Args = std::vector<std::string>;

// One command line and the arguments it must split into.
struct SplitCase {
  std::string text;
  Args args;
};

// gtest uses this to name a failing case, so tabs, newlines and quotes in its text show as
// escapes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << test_files::printable(c.text); }

class SplitWindowsCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLine, FollowsTheRunTimeRules) {
  EXPECT_EQ(support::split_windows_command_line(GetParam().text), GetParam().args);
}

// Backslashes are literal unless a quote follows. In a\\\\"b c", four backslashes give two, and
// the quote opens a quoted part that joins " c", giving a\\b c. In a\\\"b, three give one
// backslash and a literal quote.
INSTANTIATE_TEST_SUITE_P(Table, SplitWindowsCommandLine,
                         testing::Values(SplitCase{"", {}}, SplitCase{" \t ", {}}, SplitCase{"a", {"a"}},
                                         SplitCase{"  a \t b  ", {"a", "b"}}, SplitCase{"\"\"", {""}},
                                         SplitCase{"\"\" x", {"", "x"}},
                                         SplitCase{"\"a b c\" d e", {"a b c", "d", "e"}},
                                         SplitCase{R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
                                         SplitCase{R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
                                         SplitCase{R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
                                         SplitCase{R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
                                         SplitCase{R"(a"b"" c d)", {"ab\" c d"}},  // "" inside quotes is one quote
                                         SplitCase{R"("a\\")", {"a\\"}}, SplitCase{R"(x\)", {"x\\"}},
                                         SplitCase{"\"open", {"open"}},  // an unclosed quote runs to the end
                                         SplitCase{"a\nb", {"a\nb"}}));  // only spaces and tabs separate

struct QuoteCase {
  std::string argument;
  std::string quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << test_files::printable(c.argument); }

class QuoteWindowsArgument : public testing::TestWithParam<QuoteCase> {};

// Checks both the exact quoted form and that splitting it gives back this one argument.
TEST_P(QuoteWindowsArgument, QuotesAndSurvivesTheSplit) {
  const QuoteCase& c = GetParam();
  const std::string quoted = support::quote_windows_argument(c.argument);
  EXPECT_EQ(quoted, c.quoted);
  EXPECT_EQ(support::split_windows_command_line(quoted), Args{c.argument});
}

// As the table shows, an argument is wrapped in quotes when it is empty or holds a space, tab or
// slash; a lone quote only gains a backslash. Backslashes double only before a quote: a\"b becomes
// a\\\"b, and in "C:\my dir\\" the trailing one doubles because the closing quote follows it.
INSTANTIATE_TEST_SUITE_P(
    Table, QuoteWindowsArgument,
    testing::Values(QuoteCase{"", "\"\""}, QuoteCase{"plain", "plain"}, QuoteCase{"--flag=1", "--flag=1"},
                    QuoteCase{"my file.txt", "\"my file.txt\""}, QuoteCase{"a\tb", "\"a\tb\""},
                    QuoteCase{"/open", "\"/open\""}, QuoteCase{"--dir=/home/u", "\"--dir=/home/u\""},
                    QuoteCase{"say \"hi\"", R"("say \"hi\"")"}, QuoteCase{"q\"x", R"(q\"x)"},
                    QuoteCase{R"(C:\dir\)", R"(C:\dir\)"},           // no quotes: backslashes stay
                    QuoteCase{R"(C:\my dir\)", R"("C:\my dir\\")"},  // before the closing quote: doubled
                    QuoteCase{R"(C:\my dir\\)", R"("C:\my dir\\\\")"}, QuoteCase{R"(a\"b)", R"(a\\\"b)"},
                    QuoteCase{R"(a\\"b c)", R"("a\\\\\"b c")"}, QuoteCase{R"(back\slash)", R"(back\slash)"}));

// Arguments are joined by single spaces. The list mixes empty, whitespace-only and backslash-ended
// arguments, so each quoted form must end exactly where the next begins.
TEST(QuoteWindowsArgument, ArgumentListsSurviveTheSplitTogether) {
  const Args args = {"", "a b", "\t", "\\", "\\\\", "\"", "\\\"", "x\\ y\\", "/", "\"\"", "end\\"};
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + support::quote_windows_argument(a);
  EXPECT_EQ(support::split_windows_command_line(text), args);
}

// Splitting the joined quoted forms gives back any list of arguments: lists drawn at random
// (with a fixed seed) from the characters the two sides treat specially, and a few others.
TEST(QuoteWindowsArgument, SplitAfterQuotingIsTheIdentity) {
  // Includes '\0' and '\xff', so arguments hold bytes that a std::string keeps but a C string
  // would cut short.
  static constexpr char kAlphabet[] = {' ', '\t', '"', '\\', '/', 'a', 'Z', '\n', '\0', '\xff', '\''};
  // A fixed seed makes the 20000 rounds the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240229);
  // Gives a uniform value in [0, n - 1]; n is 5, 9 or the alphabet's size, never 0.
  const auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 20000; ++round) {
    // Up to 4 arguments of up to 8 characters each; empty lists and empty arguments occur.
    Args args(below(5));
    for (auto& a : args) {
      for (std::size_t i = below(9); i > 0; --i) a.push_back(kAlphabet[below(std::size(kAlphabet))]);
    }
    std::string text;
    for (const auto& a : args) text += (text.empty() ? "" : " ") + support::quote_windows_argument(a);
    const Args split = support::split_windows_command_line(text);
    // ASSERT stops at the first mismatching round and prints the joined text with escapes.
    ASSERT_EQ(split, args) << "from " << test_files::printable(text);
  }
}

}  // namespace
