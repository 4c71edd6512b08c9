/*
 * Fills the build's configuration. make_config sets the identity, the single main window, the
 * development address, the bundle icons and the updater settings. make_package_info parses the
 * build's version and throws when it is invalid.
 */
#include "config/config.hpp"

#include <stdexcept>

#include "config/build_settings.hpp"

namespace config {

const nlohmann::ordered_json* Config::plugin(std::string_view name) const {
  // A linear search in insertion order; the first pair with the name wins. The returned pointer
  // stays valid while plugins is not changed.
  for (const auto& [key, value] : plugins) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

// Parses an address of the form scheme://host[:port][/path]; the constants are valid, and
// a build with an invalid one stops on the context-creation thread.
Url parse_dev_url(const std::string& text) {
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) throw std::invalid_argument("invalid URL: " + text);
  Url url;
  url.scheme = text.substr(0, scheme_end);
  std::string rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  std::string authority = rest.substr(0, path_start);
  url.path = path_start == std::string::npos ? "/" : rest.substr(path_start);
  // rfind takes the last ":" as the port separator.
  if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    // std::stoi throws on an empty or non-numeric port, as in "host:", and on a port beyond int's
    // range.
    const int port = std::stoi(authority.substr(colon + 1));
    if (port < 0 || port > 65535) throw std::invalid_argument("invalid port: " + text);
    url.port = static_cast<std::uint16_t>(port);
    authority.resize(colon);
  }
  if (authority.empty()) throw std::invalid_argument("invalid URL: " + text);
  url.host = authority;
  return url;
}

// Only the fields set here differ from WindowConfig's defaults.
WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Varenta";
  w.width = 1600;
  w.height = 1000;
  w.min_width = 1000;
  w.min_height = 700;
  w.center = true;
  w.drag_drop_enabled = false;
  return w;
}

}  // namespace

Config make_config() {
  Config c;
  // 1. Identity.
  c.product_name = "Varenta";
  c.version = std::string(build_settings::version);
  c.identifier = "com.varentaread.desktop";
  // 2. The one window.
  c.app.windows.push_back(main_window());
  // Default security: no CSP and no capabilities listed.
  c.app.security = SecurityConfig{};
  // 3. Build group.
  c.build.dev_url = parse_dev_url("http://localhost:5173");
  c.build.frontend_dist = "../dist";
  // 4. Bundle group.
  c.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.bundle.windows.webview_install_mode = WebviewInstallMode::DownloadBootstrapper;
  c.bundle.windows.webview_install_silent = true;
  // 5. Plugins group: the updater object, endpoints then pubkey.
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  // The updater object is ordered JSON, so "endpoints" stays before "pubkey".
  updater["endpoints"] = nlohmann::ordered_json::array({std::string(build_settings::update_endpoint)});
  updater["pubkey"] = std::string(build_settings::updater_pubkey);
  c.plugins.emplace_back("updater", std::move(updater));
  return c;
}

PackageInfo make_package_info() {
  auto version = support::Version::parse(build_settings::version);
  // The exception carries the parser's error text.
  if (!version) throw std::invalid_argument("invalid package version: " + version.error());
  return PackageInfo{
      .name = "Varenta",
      .version = std::move(version).value(),
      .authors = "you",
      .description = "A reading companion for language learners",
      .crate_name = "app",
  };
}

}  // namespace config
