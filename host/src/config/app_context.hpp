#pragma once
// The application context: the one value that context creation returns and the shell takes
// over at start-up.

#include <optional>
#include <string>
#include <vector>

#include "acl/acl.hpp"
#include "assets/embedded.hpp"
#include "config/config.hpp"
#include "platform/platform.hpp"

namespace config {

struct Context {
  Config config;
  assets::EmbeddedAssets assets;
  platform::Icon default_window_icon;  // refers to read-only data
  std::optional<platform::Icon> app_icon;
  PackageInfo package_info;
  acl::Authority authority;
  std::vector<std::string> plugin_global_scripts;
};

// The default window icon: 32 x 32 RGBA in read-only data.
platform::Icon default_window_icon();

}  // namespace config
