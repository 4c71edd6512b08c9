// Any public key and signature text (split at the first NUL byte): verification fails
// cleanly with a description, and never accepts the fixed message.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string_view pubkey = input.substr(0, split);
  const std::string_view signature = input.substr(std::min(split + 1, input.size()));
  static constexpr std::uint8_t kMessage[] = {'p', 'a', 'c', 'k', 'a', 'g', 'e'};
  const auto result = support::minisign::verify(kMessage, pubkey, signature);
  if (result.ok() || result.error().empty()) std::abort();
  return 0;
}
