// RFC 3339 date-times: any text either fails to parse or gives a record that writes back and
// reads again as itself, in a text that writes back byte for byte. Seeds are in corpus/, a
// dictionary in rfc3339.dict.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/rfc3339.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = support::parse_rfc3339(input);
  if (!parsed) return 0;
  check(parsed->nanosecond < 1'000'000'000 && parsed->offset_minutes > -1440 && parsed->offset_minutes < 1440);
  const auto text = support::format_rfc3339(*parsed);
  check(static_cast<bool>(text));
  const auto again = support::parse_rfc3339(*text);
  check(again && *again == *parsed);
  const auto text_again = support::format_rfc3339(*again);
  check(text_again && *text_again == *text);
  return 0;
}
