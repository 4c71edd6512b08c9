#pragma once
// The running application: the context, the plugins (built-in groups first, then the
// host's, each in registration order), the backend's event loop and the open windows. The
// plugins see it only as their plugin host; the shell's own parts use the whole of it.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "platform/platform.hpp"
#include "shell/async_runtime.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"
#include "shell/plugin_host.hpp"
#include "shell/resources.hpp"

namespace shell {

class App;

using RunCallback = std::function<void(App&, const RunEvent&)>;

// Why the application could not be built or could not go on running. The shell does not end
// the process: run() throws it, and the program's top reports it and ends with 101.
struct RunError : std::runtime_error {
  enum class Kind {
    Build,        // building the application failed
    WindowSetup,  // the configured windows could not be made on the first ready event
    Handler,      // a handler of the event loop failed
  };
  RunError(Kind failed, const std::string& text) : std::runtime_error(text), kind(failed) {}
  Kind kind;
};

// A failure while the application is built.
struct BuildError : RunError {
  explicit BuildError(const std::string& text) : RunError(Kind::Build, text) {}
};

class App final : public PluginHost {
 public:
  App(config::Context context, std::vector<std::unique_ptr<Plugin>> plugins, std::unique_ptr<platform::Backend> backend,
      RunCallback callback);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Builds the application (runtime rule, event loop, built-in groups, plugin set-up) and
  // runs the event loop. Throws BuildError when building fails, and the RunError or the
  // backend's LoopFailure that ended the loop; otherwise returns the exit code once the
  // loop has ended and the exit event has reached the plugins.
  int run();

  const config::Config& config() const override { return context_.config; }
  const config::PackageInfo& package_info() const override { return context_.package_info; }
  const acl::Authority& authority() const { return context_.authority; }
  const assets::EmbeddedAssets& assets() const { return context_.assets; }
  platform::Icon default_window_icon() const { return context_.default_window_icon; }
  platform::Backend& backend() { return *backend_; }

  // The per-run invoke key (Z85 text), made once per process.
  const std::string& invoke_key() const { return invoke_key_; }

  // Every registered plugin, built-in groups first, in registration order.
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  Plugin* find_plugin(std::string_view name) const;

  std::shared_ptr<platform::Window> get_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  std::vector<platform::Monitor> available_monitors() const override { return backend_->available_monitors(); }
  std::shared_ptr<ResourceTable> resources_of(std::string_view webview_label) const;

  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  void spawn(Invoke call, std::function<void(const Invoke&)> task) override;
  std::stop_token stop_token() const override { return runtime_.stop_token(); }
  std::shared_ptr<Channel> channel_from_arg(const Invoke& call, const nlohmann::json& value) override;
  // Queues a task for the loop thread.
  void run_on_main_thread(std::function<void()> task) { backend_->dispatch(std::move(task)); }

  // Makes a configured window and its web view, tells the plugins, and tracks it.
  support::Result<void> add_window(const std::shared_ptr<platform::Window>& window);

  // Routes a checked call to the plugin it names: "Command <x> not found" when none has it.
  void dispatch(Invoke call);

  void cleanup_before_exit() override;
  [[noreturn]] void exit_for_installer() override;

  // Window events from the backend, on the loop thread.
  void handle_window_event(const std::string& label, const platform::WindowEvent& event);

 private:
  // Runs a handler of the event loop. A failure inside it ends the run: the first is kept,
  // no later handler runs, and run() throws it once the loop has returned.
  template <class F>
  void run_loop_handler(F&& handler);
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
  std::optional<RunError> failure_;
  // Last, so that it goes first: its workers are stopped and joined while the windows, the
  // plugins and the backend that tasks use still exist (see the end of run()).
  AsyncRuntime runtime_;
};

}  // namespace shell
