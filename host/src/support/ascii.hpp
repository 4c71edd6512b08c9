#pragma once
// Protocol text (header names and values, schemes, key names): compared without regard to
// ASCII case, every other byte as it is, whatever the process's locale.

#include <algorithm>
#include <string_view>

namespace support {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A header value is text when it holds only visible ASCII, spaces and tabs.
constexpr bool is_header_text(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte >= 0x7f;
  });
}

}  // namespace support
