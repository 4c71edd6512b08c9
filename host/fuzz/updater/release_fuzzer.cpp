// Release-description reading: any bytes either fail to parse or to read, or give a
// release whose parts and whose description write back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/config.hpp"
#include "plugins/updater/check.hpp"
#include "plugins/updater/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plugins::updater;
  const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  auto release = read_release(json);
  if (!release) return 0;

  // The version writes back and reads again as the same version.
  const std::string version = release->version.to_string();
  auto again = support::Version::parse(version);
  if (!again || !(*again == release->version)) std::abort();
  // A read date always writes back, and reads again as the same date.
  if (release->pub_date) {
    auto text = support::format_rfc3339(*release->pub_date);
    if (!text) std::abort();
    auto reread = support::parse_rfc3339(*text);
    if (!reread || !(*reread == *release->pub_date)) std::abort();
  }
  // The description re-serialises, and the platform choice never throws.
  static const UpdaterContext context = windows_release_context(config::make_package_info());
  (void)choose_download(*release, context);
  Update update;
  update.raw_json = json;
  update.version = version;
  (void)check_result(1, update).dump();
  return 0;
}
