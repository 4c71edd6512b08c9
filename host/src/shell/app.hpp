#pragma once
// The running application: the context, the plugins (built-in groups first, then the
// host's, each in registration order), the backend's event loop and the open windows.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "platform/platform.hpp"
#include "shell/async_runtime.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"
#include "shell/resources.hpp"

namespace shell {

using RunCallback = std::function<void(App&, const RunEvent&)>;

// A failure while the application is built; start-up reports it and ends with 101.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class App {
 public:
  App(config::Context context, std::vector<std::unique_ptr<Plugin>> plugins,
      std::unique_ptr<platform::Backend> backend, RunCallback callback);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Builds the application (runtime rule, event loop, built-in groups, plugin set-up) and
  // runs the event loop. Throws BuildError when building fails; otherwise returns the exit
  // code once the loop has ended and the exit event has reached the plugins.
  int run();

  const config::Config& config() const { return context_.config; }
  const config::PackageInfo& package_info() const { return context_.package_info; }
  const acl::Authority& authority() const { return context_.authority; }
  const assets::EmbeddedAssets& assets() const { return context_.assets; }
  platform::Icon default_window_icon() const { return context_.default_window_icon; }
  platform::Backend& backend() { return *backend_; }

  // The per-run invoke key (Z85 text), made once per process.
  const std::string& invoke_key() const { return invoke_key_; }

  // Every registered plugin, built-in groups first, in registration order.
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  Plugin* find_plugin(std::string_view name) const;

  std::shared_ptr<platform::Window> get_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  std::vector<platform::Monitor> available_monitors() const { return backend_->available_monitors(); }
  std::shared_ptr<ResourceTable> resources_of(std::string_view webview_label) const;

  // Runs a task on the asynchronous runtime; an exception escaping it is logged.
  void spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }
  // Runs a command's work as a task that is handed its call; an exception escaping it
  // rejects the call with the exception's text.
  void spawn(Invoke call, std::function<void(const Invoke&)> task);
  // Requested when the application ends: a task's long work (a transfer) watches it and
  // gives up, so that the workers can be joined at once.
  std::stop_token stop_token() const { return runtime_.stop_token(); }
  // Queues a task for the loop thread.
  void run_on_main_thread(std::function<void()> task) { backend_->dispatch(std::move(task)); }

  // Makes a configured window and its web view, tells the plugins, and tracks it.
  support::Result<void> add_window(const std::shared_ptr<platform::Window>& window);

  // Routes a checked call to the plugin it names: "Command <x> not found" when none has it.
  void dispatch(Invoke call);

  // Releases every native resource that pages hold (the resource tables).
  void cleanup_before_exit();
  // Ends the process at once, after the caller has cleaned up what it must.
  [[noreturn]] void exit_process(int code);

  // Window events from the backend, on the loop thread.
  void handle_window_event(const std::string& label, const platform::WindowEvent& event);

 private:
  void emit(const RunEvent& event);
  void route_window_event(const std::string& label, const platform::WindowEvent& event);
  void on_ready();
  // A request to end the program: each window gets the close request its user would give.
  void close_all_windows();
  void request_exit(int code);

  config::Context context_;
  std::vector<std::unique_ptr<Plugin>> host_plugins_;  // until run() registers them
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<platform::Backend> backend_;
  RunCallback callback_;
  std::string invoke_key_;

  struct WindowSlot {
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ResourceTable> resources;
  };
  mutable std::mutex windows_mutex_;
  std::map<std::string, WindowSlot, std::less<>> windows_;
  bool exiting_ = false;
  int exit_code_ = 0;
  // Last, so that it goes first: its workers are stopped and joined while the windows, the
  // plugins and the backend that tasks use still exist (see the end of run()).
  AsyncRuntime runtime_;
};

}  // namespace shell
