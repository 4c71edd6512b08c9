// The compiled configuration and package information: the values other parts rely on.
#include "config/config.hpp"

#include <gtest/gtest.h>

#include "config/build_settings.hpp"
#include "startup/create_context.hpp"

namespace {

// The package information has to agree with the configuration: its name equals the product name,
// and its parsed version prints back to the same string. The version has no pre-release or build
// part, so the updater's release context built from it compares against a plain major.minor.patch.
TEST(Config, IdentityAndPackageAgree) {
  const auto c = config::make_config();
  const auto p = config::make_package_info();
  EXPECT_EQ(c.product_name, "Varenta");
  EXPECT_EQ(c.identifier, "com.varentaread.desktop");
  EXPECT_EQ(c.version, "0.2.1");
  EXPECT_EQ(p.name, c.product_name);
  EXPECT_EQ(p.version.to_string(), c.version);
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 2u);
  EXPECT_EQ(p.version.patch, 1u);
  EXPECT_TRUE(p.version.pre.empty());
  EXPECT_TRUE(p.version.build.empty());
  EXPECT_EQ(p.authors, "you");
  EXPECT_EQ(p.crate_name, "app");
}

// The configuration holds exactly one window entry. Because center is set and neither x nor y is,
// the window gets its place from centring, not from fixed coordinates.
// CreatesTheMainWindowCentredWithItsEntry checks the place that results.
TEST(Config, OneMainWindowEntry) {
  const auto c = config::make_config();
  ASSERT_EQ(c.app.windows.size(), 1u);
  const auto& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Varenta");
  EXPECT_EQ(w.width, 1600);
  EXPECT_EQ(w.height, 1000);
  EXPECT_EQ(w.min_width, 1000);
  EXPECT_EQ(w.min_height, 700);
  // Each of these four converts to false, which shows that no maximum size and no fixed coordinate
  // is set.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_TRUE(w.create && w.resizable && w.decorations && w.visible && w.focus);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(w.prevent_overflow);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.devtools.has_value());
}

TEST(Config, SecurityBuildAndBundle) {
  const auto c = config::make_config();
  EXPECT_FALSE(c.app.security.csp.has_value());
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_FALSE(c.app.security.asset_protocol.enable);
  EXPECT_TRUE(c.app.security.capabilities.empty());
  EXPECT_FALSE(c.app.security.headers.has_value());
  EXPECT_FALSE(c.app.with_global_script_interface);
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_EQ(c.build.dev_url.scheme, "http");
  EXPECT_EQ(c.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                     "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c.bundle.windows.webview_install_mode, config::WebviewInstallMode::DownloadBootstrapper);
  EXPECT_TRUE(c.bundle.windows.webview_install_silent);
}

// Collecting keys through items() checks two things at once: which keys the updater object has,
// and the order that iteration gives them in. Only the key's length is checked; its text is not
// examined.
TEST(Config, UpdaterObjectHoldsEndpointsThenPubkey) {
  const auto c = config::make_config();
  ASSERT_EQ(c.plugins.size(), 1u);
  EXPECT_EQ(c.plugins[0].first, "updater");
  const auto& updater = c.plugins[0].second;
  std::vector<std::string> keys;
  for (const auto& item : updater.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey"}));
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/desktop/latest/{{target}}.json"));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

// create_context gets empty embedded assets, yet the context still carries a 32 by 32 default icon
// taken from the compiled constants. It has no separate app icon and no plugin scripts.
TEST(Config, ContextHoldsItsPartsFromConstants) {
  const auto context = startup::create_context(assets::EmbeddedAssets{});
  EXPECT_EQ(context.default_window_icon.width, 32u);
  EXPECT_EQ(context.default_window_icon.height, 32u);
  // The icon is referenced in place, not copied.
  EXPECT_EQ(context.default_window_icon.rgba, config::default_window_icon().rgba);
  EXPECT_FALSE(context.app_icon.has_value());
  EXPECT_TRUE(context.plugin_global_scripts.empty());
}

}  // namespace
