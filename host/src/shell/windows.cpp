/*
 * Builds each configured window with its web view. The window is made hidden and is centred on the
 * primary monitor when asked. Its web view gets a profile folder, the local asset and ipc schemes,
 * and message, navigation and new-window hooks. The window is then registered with the app and
 * shown, unless a plugin shows new windows itself. The free helpers give the start address, the
 * browser filter, the missing-runtime dialog and the language tag passed to the web view.
 */
#include "shell/windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/system.hpp"
#include "shell/app.hpp"
#include "shell/asset_server.hpp"
#include "shell/bridge.hpp"
#include "shell/window_geometry.hpp"
#include "support/ascii.hpp"
#include "support/os_error.hpp"

namespace shell {
namespace {

// The web view's profile folder, made with its parents before the page loads.
support::Result<std::filesystem::path> webview_data_directory(App& app, const config::WindowConfig& entry) {
  std::filesystem::path dir;
  if (entry.data_directory) {
    dir = *entry.data_directory;
  } else {
    // Without a configured folder, the profile lives in a subfolder named by the app identifier
    // inside the local application-data folder.
    auto local = platform::local_data_dir();
    if (!local) return support::error("failed to resolve the local application-data folder");
    dir = *local / app.config().identifier;
  }
  std::error_code ec;
  // An existing folder is not an error here; only a real failure to create it is returned.
  std::filesystem::create_directories(dir, ec);
  if (ec) return support::error(support::os_error(ec));
  return dir;
}

support::Result<void> create_window(App& app, const config::WindowConfig& entry) {
  auto& backend = app.backend();
  const auto monitor = backend.primary_monitor();
  // With no primary monitor, sizes are taken as unscaled and centring below is skipped.
  const double scale = monitor ? monitor->scale_factor : 1.0;

  platform::WindowAttributes attrs;
  attrs.label = entry.label;
  attrs.title = entry.title;
  attrs.inner_size = {entry.width, entry.height};
  // A bound is set when either side is given; the missing side becomes 0 for a minimum and 1e9 for
  // a maximum, so it does not constrain.
  if (entry.min_width || entry.min_height) {
    attrs.min_inner_size = platform::LogicalSize{entry.min_width.value_or(0), entry.min_height.value_or(0)};
  }
  if (entry.max_width || entry.max_height) {
    attrs.max_inner_size = platform::LogicalSize{entry.max_width.value_or(1e9), entry.max_height.value_or(1e9)};
  }
  // An explicit position needs both x and y; with only one, the entry falls through to centring.
  if (entry.x && entry.y) {
    attrs.position = platform::LogicalPosition{*entry.x, *entry.y};
  } else if (entry.center && monitor) {
    const auto inner = initial_inner_size(attrs.inner_size, attrs.min_inner_size, scale);
    const auto pos = centred_position(inner, backend.frame_extents(), *monitor);
    // Centring works in physical pixels and converts back to logical by dividing by the scale: at
    // 1.5, a physical x of 600 becomes 400.
    attrs.position = platform::LogicalPosition{pos.x / scale, pos.y / scale};
  }
  attrs.icon = app.default_window_icon();
  attrs.resizable = entry.resizable;
  attrs.maximizable = entry.maximizable;
  attrs.minimizable = entry.minimizable;
  attrs.closable = entry.closable;
  attrs.decorations = entry.decorations;
  // Shown once its web view is in it, so a failed start-up never shows an empty window.
  attrs.visible = false;
  attrs.focused = entry.focus;
  attrs.maximized = entry.maximized;
  attrs.fullscreen = entry.fullscreen;
  attrs.always_on_top = entry.always_on_top;
  attrs.skip_taskbar = entry.skip_taskbar;

  const std::string label = entry.label;
  // The event hook copies the label and holds the app by reference.
  auto window = backend.create_window(
      std::move(attrs), [&app, label](const platform::WindowEvent& event) { app.handle_window_event(label, event); });
  if (!window) return window.take_error();

  // The web view.
  if (!backend.webview_runtime_available()) {
    backend.show_error_dialog(missing_runtime_dialog());
    return support::error("Could not find the WebView2 Runtime");
  }
  auto data_dir = webview_data_directory(app, entry);
  if (!data_dir) return data_dir.take_error();

  platform::WebViewAttributes web;
  web.label = entry.label;
  web.url = page_address(entry.url);
  web.data_directory = std::move(data_dir).value();
  web.initialization_scripts = initialization_scripts(app, entry.label);
  web.schemes.emplace_back(std::string(kAppProtocol), make_asset_handler(app));
  web.schemes.emplace_back(std::string(kIpcProtocol), make_ipc_handler(app, entry.label));
  web.message_handler_name = std::string(kMessageHandlerName);
  web.on_message = make_message_handler(app, entry.label);
  // A navigation goes ahead only if every plugin allows it; the first refusal stops the loop, so
  // later plugins are not asked.
  web.on_navigation = [&app](const std::string& url) {
    for (const auto& plugin : app.plugins()) {
      if (!plugin->on_navigation(app, url)) return false;
    }
    return true;
  };
  web.on_page_load = [&app, label = entry.label](const std::string&) {
    for (const auto& plugin : app.plugins()) plugin->on_page_load(app, label);
  };
  // A new-window request never opens a window here: web and mail addresses go to the system's
  // handler, and any other address is dropped.
  web.on_new_window = [&app](const std::string& url) {
    if (opens_in_browser(url)) app.backend().open_uri(url);
  };
  web.devtools = entry.devtools.value_or(true);
  web.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  web.drag_drop_handler = entry.drag_drop_enabled;
  web.color_scheme = (*window)->theme();
  web.language = preferred_language();
  platform::Window* raw = window->get();
  // The result of set_fullscreen is discarded.
  web.on_fullscreen = [raw](bool fullscreen) { (void)raw->set_fullscreen(fullscreen); };
  if (auto made = (*window)->create_webview(std::move(web)); !made) return made.take_error();

  std::shared_ptr<platform::Window> shared = std::move(window).value();
  // The window is registered before it is shown, so a registration failure ends creation with the
  // window still hidden.
  if (auto added = app.add_window(shared); !added) return added;
  // A plugin that restores saved state decides whether the window is shown; without one
  // the window is shown as its entry says.
  const bool decided = std::ranges::any_of(app.plugins(), [](const auto& p) { return p->shows_new_windows(); });
  if (entry.visible && !decided) {
    if (auto shown = shared->show(); !shown) return shown;
    if (entry.focus) {
      if (auto focused = shared->set_focus(); !focused) return focused;
    }
  }
  return {};
}

}  // namespace

std::string page_address(std::string_view entry_url) {
  if (entry_url.find("://") != std::string_view::npos) return std::string(entry_url);
  if (entry_url == "index.html") entry_url = "";
  while (entry_url.starts_with('/')) entry_url.remove_prefix(1);
  return std::string(kLocalOrigin) + "/" + std::string(entry_url);
}

bool opens_in_browser(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "mailto:"}) {
    if (support::equals_ignoring_case(url.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

platform::ErrorDialog missing_runtime_dialog() {
  return platform::ErrorDialog{
      .title = "Error",
      .text_before_link = "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ",
      .link = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/",
      .text_after_link = "\n\nYou may have it installed on another user account, but it is not available for this one.",
  };
}

std::string preferred_language() {
  // The first set, non-empty variable wins; its codeset and modifier are cut off and underscores
  // become hyphens, so "de_DE.UTF-8" gives "de-DE". The locales C and POSIX, and the case of no
  // variable at all, give en-US.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return "en-US";
    for (auto& c : locale) {
      if (c == '_') c = '-';
    }
    return locale;
  }
  return "en-US";
}

support::Result<void> create_configured_windows(App& app) {
  for (const auto& entry : app.config().app.windows) {
    // Entries with create off are skipped; the first failure stops the loop, and windows made
    // before it stay open.
    if (!entry.create) continue;
    if (auto made = create_window(app, entry); !made) return made;
  }
  return {};
}

}  // namespace shell
