#include "support/glob.hpp"

#include <cstddef>

namespace support {
namespace {

// Where the bracket class at `open` ends (the index of its `]`), or npos when it has none.
std::size_t class_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading `]` is a member
  return pattern.find(']', i);
}

// Whether byte `c` is in the class pattern[open, close].
bool class_contains(std::string_view pattern, std::size_t open, std::size_t close, char c) {
  std::size_t i = open + 1;
  const bool negated = pattern[i] == '!';
  if (negated) ++i;
  const auto byte = static_cast<unsigned char>(c);
  bool found = false;
  for (; i < close && !found; ++i) {
    if (i + 2 < close && pattern[i + 1] == '-') {
      found = byte >= static_cast<unsigned char>(pattern[i]) && byte <= static_cast<unsigned char>(pattern[i + 2]);
      i += 2;
    } else {
      found = pattern[i] == c;
    }
  }
  return found != negated;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the latest `*`, and the text position it has
  // swallowed up to. A later `*` supersedes an earlier one, so this is linear per star.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_text = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        if (const std::size_t close = class_end(pattern, p); close != std::string_view::npos) {
          if (class_contains(pattern, p, close, text[t])) {
            p = close + 1;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace support
