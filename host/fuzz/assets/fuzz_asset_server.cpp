// Serving arbitrary request addresses: never a crash or an out-of-bounds read, every
// answer is 200 (the table has a start page), and a found key is always the path of the
// entry it gave.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/lookup.hpp"
#include "assets/request.hpp"
#include "shell/asset_server.hpp"

namespace assets {
EmbeddedAssets fixture_assets();
}  // namespace assets

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const assets::Table table = assets::fixture_assets().table;
  // The first byte chooses between an address under the local origin and a raw one.
  if (size == 0) return 0;
  const std::string tail(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string url = (data[0] & 1) ? "app://localhost/" + tail : tail;

  const std::string path = assets::request_path(url, "app://localhost");
  const auto found = assets::resolve(table, path);
  if (!found || found->entry->key() != found->key) std::abort();
  if (shell::serve_asset(table, url).status != 200) std::abort();
  return 0;
}
