#pragma once
// What a plugin sees of the shell: set-up, window creation and events, run events,
// navigation, its commands and its page scripts. Every hook is handed the plugin host, the
// narrow part of the application that plugins may use. Built-in command groups are
// plugins too.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin_host.hpp"
#include "support/result.hpp"

namespace shell {

enum class RunEventKind { Ready, WindowEvent, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  std::string window_label;  // WindowEvent
  platform::WindowEvent window_event{platform::WindowEventKind::Moved, {}, {}, false};
  int exit_code = 0;             // ExitRequested, Exit
  bool* prevent_exit = nullptr;  // ExitRequested: set to true to stay
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;

  // Called once while the shell is built, in registration order.
  virtual support::Result<void> initialize(PluginHost&) { return {}; }
  // Scripts every page runs at document start, after the bridge's own.
  virtual std::vector<std::string> initialization_scripts() const { return {}; }
  virtual void on_window_created(PluginHost&, platform::Window&) {}
  // Whether the plugin decides, when a window is created, if it is shown. The shell then
  // leaves new windows hidden for the plugin to show; otherwise it shows them itself.
  virtual bool shows_new_windows() const { return false; }
  virtual void on_window_event(PluginHost&, platform::Window&, const platform::WindowEvent&) {}
  virtual void on_run_event(PluginHost&, const RunEvent&) {}
  // Main-frame navigation; false cancels it.
  virtual bool on_navigation(PluginHost&, const std::string& /*url*/) { return true; }
  // A new document in the main frame of the web view `webview_label` (a load or a reload):
  // what the plugin keeps for the page that was there is stale now.
  virtual void on_page_load(PluginHost&, const std::string& /*webview_label*/) {}

  virtual bool has_command(std::string_view /*command*/) const { return false; }
  // Called on the loop thread for a command that has_command() accepts. The plugin answers
  // through the call's resolver, now or later from any thread.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overriders take the call over
  virtual void invoke(PluginHost&, Invoke) {}
};

}  // namespace shell
