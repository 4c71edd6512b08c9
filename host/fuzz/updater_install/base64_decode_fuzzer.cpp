// Any text: the decoder either fails or gives exactly the bytes that its length promises.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = support::base64_decode(text);
  if (decoded.ok()) {
    const std::size_t padding = text.size() - std::min(text.find('='), text.size());
    if (text.size() % 4 != 0 || decoded->size() != text.size() / 4 * 3 - padding) std::abort();
  } else if (decoded.error().empty()) {
    std::abort();
  }
  return 0;
}
