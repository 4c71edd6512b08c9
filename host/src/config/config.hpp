/*
 * Holds the records that make_config and make_package_info fill. Config nests the application,
 * build and bundle groups, with window, security and Windows bundle settings beneath them, and
 * carries plugin settings as ordered JSON. The member initializers give the value of any field
 * make_config leaves alone, so those are the values the application runs with.
 */
#pragma once
// The compiled application configuration and the package information. Every value is a
// constant of the build; context creation fills these records and nothing changes them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/semver.hpp"

namespace config {

enum class Theme { Light, Dark };

// Member defaults give a resizable, decorated, visible window; main_window overrides the label,
// url, title, size, minimum size, centering and drag-and-drop.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // an application page, relative to the local origin
  std::string title = "Untitled";
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool prevent_overflow = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, skip_taskbar = false;
  bool content_protected = false, visible_on_all_workspaces = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  std::optional<bool> devtools;  // unset: available
  std::optional<Theme> theme;
  std::optional<std::string> background_color;
  std::optional<std::string> user_agent, additional_browser_args, proxy_url, data_directory;
  std::optional<std::string> window_classname, parent;
};

struct AssetProtocol {
  // Off by default, and make_config keeps it off with an empty scope.
  bool enable = false;
  std::vector<std::string> scope;
};

enum class Pattern { Brownfield };

struct SecurityConfig {
  std::optional<std::string> csp, dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocol asset_protocol;
  // Brownfield is the only Pattern value, so this default is the only choice.
  Pattern pattern = Pattern::Brownfield;
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool with_global_script_interface = false;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
};

struct Url {
  std::string scheme, host, path;
  // Unset when the address names no port; parse_dev_url sets it only from a ":" in the authority.
  std::optional<std::uint16_t> port;
};

struct BuildConfig {
  Url dev_url;
  // make_config sets the same "../dist" explicitly.
  std::string frontend_dist = "../dist";
  bool remove_unused_commands = false;
};

enum class WebviewInstallMode { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };

struct WindowsBundleConfig {
  WebviewInstallMode webview_install_mode = WebviewInstallMode::DownloadBootstrapper;
  bool webview_install_silent = true;
  std::optional<std::string> fixed_runtime_path;  // only with FixedRuntime
};

struct BundleConfig {
  std::vector<std::string> icon;
  WindowsBundleConfig windows;
};

// make_config fills product_name, version, identifier, one window, the build and bundle groups and
// the updater plugin; main_binary_name is left unset.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  // Plugin settings by plugin name; keys keep their insertion order.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> plugins;

  // Returns the settings of the first plugin with that name, or null.
  const nlohmann::ordered_json* plugin(std::string_view name) const;
};

struct PackageInfo {
  std::string name;
  // Already validated: make_package_info throws instead of building a PackageInfo with a version
  // it cannot parse.
  support::Version version;
  std::string authors;
  std::string description;
  std::string crate_name;  // short name
};

// The build's compiled configuration and package information.
Config make_config();
PackageInfo make_package_info();

}  // namespace config
