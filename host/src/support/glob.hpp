#pragma once
// Glob patterns over labels: `*` matches any run of bytes (also none), `?` one byte, and a
// bracket class one byte of a set: `[abc]`, ranges `[a-z]`, negation `[!a-z]`; a `]` right
// after the opening bracket (or after `!`) is a member, and a `-` first or last is literal.
// A `[` without its closing bracket is an ordinary byte. Matching is case-sensitive and
// covers the whole text.

#include <string_view>

namespace support {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace support
