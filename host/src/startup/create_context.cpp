#include "startup/create_context.hpp"

#include "config/permissions.hpp"

namespace startup {

config::Context create_context(assets::EmbeddedAssets assets) {
  // Steps in order: configuration (identity, window, build, bundle, plugins), the asset
  // table handle, package information, permissions, then the context itself.
  config::Config configuration = config::make_config();
  config::PackageInfo package_info = config::make_package_info();
  acl::Authority authority = config::make_authority();
  return config::Context{
      .config = std::move(configuration),
      .assets = assets,
      .default_window_icon = config::default_window_icon(),
      .app_icon = std::nullopt,
      .package_info = std::move(package_info),
      .authority = std::move(authority),
      .plugin_global_scripts = {},
  };
}

}  // namespace startup
