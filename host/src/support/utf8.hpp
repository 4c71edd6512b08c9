#pragma once
// Reading bytes as UTF-8 text: each ill-formed sequence (its maximal subpart, as Unicode
// recommends) becomes U+FFFD.

#include <string>
#include <string_view>

namespace support {

bool is_valid_utf8(std::string_view bytes);
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace support
