/*
 * Table test for support::glob_match. Each pattern must match the whole text, byte by byte and
 * case-sensitively, with *, ? and bracket classes.
 */
#include "support/glob.hpp"

#include <gtest/gtest.h>

namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Glob, MatchesTheWholeLabelCaseSensitively) {
  // Several rows need care. A long run of a's against *a*a*a*a*b must fail. ] right after [ or [!
  // is a member of the class, as is - at either end. A reversed range such as z-a matches nothing.
  // A class needs one byte, so [!abc] fails on empty text. A [ with no closing ] is literal.
  const GlobCase cases[] = {
      // Literals: the whole label, byte for byte.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      // `*`: any run, also none, anywhere.
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-settings", true},
      {"*-view", "side-view", true},
      {"*-view", "side-views", false},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXcYb", false},
      {"**", "x", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      // `?`: exactly one byte.
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      {"w?n-*", "win-2", true},
      // Bracket classes: members, ranges, negation, literal `]` and `-`.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "B", false},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winx", false},
      {"win[0-9]", "win10", false},
      {"[a-cx-z]", "y", true},
      {"[a-cx-z]", "m", false},
      {"[!0-9]", "a", true},
      {"[!0-9]", "5", false},
      {"[!abc]", "", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[z-a]", "m", false},
      {"[*?]", "*", true},
      {"[*?]", "a", false},
      {"*[0-9]", "main3", true},
      // An unterminated bracket is an ordinary byte.
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"x[", "x[", true},
      // Bytes beyond ASCII compare as bytes.
      {"f\xc3\xa9*", "f\xc3\xa9te", true},
      {"[\x80-\xff]", "\xc3", true},
  };
  // The class from 0x80 to 0xff matching 0xc3 shows that bytes above 0x7f compare as unsigned
  // values.
  for (const GlobCase& c : cases) {
    EXPECT_EQ(support::glob_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

}  // namespace
