/*
 * Tracks bracket depth in one pass over the text and returns as soon as the depth passes
 * kMaxDepth.
 */
#include "support/json_input.hpp"

namespace support::json_input {

bool too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, which may be a quote
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      // Brackets inside a string are text, not nesting.
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 guard keeps an unmatched closer from wrapping the unsigned depth.
      --depth;
    }
  }
  return false;
}

}  // namespace support::json_input
