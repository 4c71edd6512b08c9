// The updater's endpoint templating with a `target` that a page chose. The whole input is
// the target for the configured endpoint; when it holds a line break, the first line (up
// to 256 bytes) is also tried as an endpoint of its own with the rest as the target. Seeds
// are in corpus/, a dictionary in endpoint_template.dict.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/build_settings.hpp"
#include "plugins/updater/endpoint.hpp"
#include "plugins/updater/http_client.hpp"
#include "shell/ipc.hpp"

namespace {

constexpr std::size_t kLongestEndpoint = 256;

plugins::updater::UpdaterContext context_for(std::string_view target) {
  plugins::updater::UpdaterContext context;
  context.current_version = *support::Version::parse("0.2.1-beta.1+build.5");
  context.os = "linux";
  context.arch = "x86_64";
  context.installer_kind = "deb";
  context.target = std::string(target);
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plugins::updater::endpoint_url;
  static const std::string configured = shell::ipc::origin_of(config::build_settings::update_endpoint);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Whatever the target, the address stays on the configured server.
  if (auto url = endpoint_url(config::build_settings::update_endpoint, context_for(input))) {
    if (shell::ipc::origin_of(*url) != configured) std::abort();
    // What the parser wrote back reads again as itself.
    auto again = plugins::updater::parse_url(*url);
    if (!again || again->text != (*url)) std::abort();
  }

  // A configured address is short; a long one full of placeholders only makes large texts.
  if (const std::size_t line = input.find('\n'); line != std::string_view::npos && line <= kLongestEndpoint) {
    (void)endpoint_url(input.substr(0, line), context_for(input.substr(line + 1)));
  }
  return 0;
}
