// The state-file reader under arbitrary bytes: it must not crash, and every text it accepts
// must write back to a file that reads as the same table (and writes the same bytes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/window_state/state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plugins::window_state;
  const auto table = parse_state_file(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!table) return 0;
  const std::string written = format_state_file(*table);
  const auto reread = parse_state_file(written);
  if (!reread || *reread != *table || format_state_file(*reread) != written) std::abort();
  return 0;
}
