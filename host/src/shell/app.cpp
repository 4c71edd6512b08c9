#include "shell/app.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "acl/access.hpp"
#include "shell/channel.hpp"
#include "shell/groups.hpp"
#include "shell/windows.hpp"
#include "support/logging.hpp"
#include "support/z85.hpp"

namespace shell {
namespace {

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) throw BuildError("the system's random generator failed");
    filled += static_cast<std::size_t>(n);
  }
  return *support::z85_encode(bytes);
}

// A fixed web-view runtime shipped beside the executable is selected only by the bundle
// configuration; the compiled configuration uses the installed runtime, so this does nothing.
void apply_fixed_runtime_rule(const config::Config& config) {
  const auto& windows = config.bundle.windows;
  if (windows.webview_install_mode != config::WebviewInstallMode::FixedRuntime || !windows.fixed_runtime_path) {
    return;
  }
  const auto exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (exe_dir / *windows.fixed_runtime_path).c_str(), 1);
}

}  // namespace

template <class F>
void App::run_loop_handler(F&& handler) {
  if (failure_) return;
  try {
    handler();
    return;
  } catch (const RunError& e) {
    failure_ = e;
  } catch (const std::exception& e) {
    failure_ = RunError(RunError::Kind::Handler, e.what());
  }
  exiting_ = true;
  backend_->quit();
}

App::App(config::Context context, std::vector<std::unique_ptr<Plugin>> plugins,
         std::unique_ptr<platform::Backend> backend, RunCallback callback)
    : context_(std::move(context)),
      host_plugins_(std::move(plugins)),
      backend_(std::move(backend)),
      callback_(std::move(callback)),
      invoke_key_(make_invoke_key()) {}

App::~App() = default;

Plugin* App::find_plugin(std::string_view name) const {
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

std::shared_ptr<platform::Window> App::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, slot] : windows_) labels.push_back(label);
  return labels;
}

std::shared_ptr<ResourceTable> App::resources_of(std::string_view webview_label) const {
  // Each window holds one web view of the same label.
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(webview_label);
  return it == windows_.end() ? nullptr : it->second.resources;
}

int App::run() {
  // The manager exists (this object); the plugins are kept in registration order.
  apply_fixed_runtime_rule(context_.config);

  if (auto loop = backend_->create_event_loop(); !loop) throw BuildError(loop.error());

  for (auto& group : builtin_groups(*this)) {
    plugins_.push_back(std::move(group));
    if (auto init = plugins_.back()->initialize(*this); !init) {
      throw BuildError("failed to initialize the built-in command group " + std::string(plugins_.back()->name()) +
                       ": " + init.error());
    }
  }
  for (auto& plugin : host_plugins_) {
    plugins_.push_back(std::move(plugin));
    if (auto init = plugins_.back()->initialize(*this); !init) {
      throw BuildError("failed to initialize plugin `" + std::string(plugins_.back()->name()) + "`: " + init.error());
    }
  }
  host_plugins_.clear();

  bool ready_seen = false;
  backend_->run([this, &ready_seen](platform::LoopEvent event) {
    if (event == platform::LoopEvent::Ready && !ready_seen) {
      ready_seen = true;
      run_loop_handler([this] { on_ready(); });
    } else if (event == platform::LoopEvent::QuitRequested) {
      run_loop_handler([this] { close_all_windows(); });
    }
  });
  // A failed run ends here, without the exit event: the program's top reports the failure.
  // The runtime still stops first, as its workers are joined before the rest of this object
  // goes (it is the last member).
  if (failure_) throw *failure_;

  // The one shutdown order, whatever a task is doing when the last window closes:
  // 1. the runtime takes no more tasks, drops the queued ones, cancels the transfers in
  //    flight and joins its workers; no task then runs, so none races with the exit event
  //    or reaches a window table or plugin that is torn down, and none holds the exit up;
  // 2. the exit event reaches the plugins (the window-state plugin saves there);
  // 3. the resource tables that pages hold are released;
  // 4. the windows, the plugins and the backend go with this object.
  runtime_.stop();
  emit(RunEvent{.kind = RunEventKind::Exit, .exit_code = exit_code_});
  cleanup_before_exit();
  return exit_code_;
}

void App::spawn(Invoke call, std::function<void(const Invoke&)> task) {
  std::shared_ptr<Resolver> resolver = call.resolver;
  runtime_.spawn([call = std::move(call), task = std::move(task)] { task(call); },
                 [resolver = std::move(resolver)](std::string message) { resolver->reject(std::move(message)); });
}

void App::on_ready() {
  if (auto created = create_configured_windows(*this); !created) {
    throw RunError(RunError::Kind::WindowSetup, created.error());
  }
  emit(RunEvent{.kind = RunEventKind::Ready});
}

void App::emit(const RunEvent& event) {
  for (const auto& plugin : plugins_) plugin->on_run_event(*this, event);
  if (callback_) callback_(*this, event);
}

support::Result<void> App::add_window(const std::shared_ptr<platform::Window>& shared) {
  const std::string label = shared->label();
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(label)) return support::error("a window with label `" + label + "` already exists");
    windows_.emplace(label, WindowSlot{shared, std::make_shared<ResourceTable>()});
  }
  for (const auto& plugin : plugins_) plugin->on_window_created(*this, *shared);
  return {};
}

void App::handle_window_event(const std::string& label, const platform::WindowEvent& event) {
  run_loop_handler([&] { route_window_event(label, event); });
}

void App::route_window_event(const std::string& label, const platform::WindowEvent& event) {
  auto window = get_window(label);
  if (!window) return;
  for (const auto& plugin : plugins_) plugin->on_window_event(*this, *window, event);
  emit(RunEvent{.kind = RunEventKind::WindowEvent, .window_label = label, .window_event = event});

  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested:
      // Nothing in this program refuses a close.
      window->destroy();
      break;
    case platform::WindowEventKind::Destroyed: {
      bool last = false;
      {
        std::lock_guard lock(windows_mutex_);
        windows_.erase(label);
        last = windows_.empty();
      }
      if (last) request_exit(0);
      break;
    }
    default:
      break;
  }
}

void App::close_all_windows() {
  const auto labels = window_labels();
  // Closing the last window ends the loop; with none open it ends now.
  if (labels.empty()) request_exit(0);
  for (const auto& label : labels) {
    route_window_event(label, platform::WindowEvent{.kind = platform::WindowEventKind::CloseRequested});
  }
}

void App::request_exit(int code) {
  if (exiting_) return;
  bool prevent = false;
  emit(RunEvent{.kind = RunEventKind::ExitRequested, .exit_code = code, .prevent_exit = &prevent});
  if (prevent) return;
  exiting_ = true;
  exit_code_ = code;
  backend_->quit();
}

void App::dispatch(Invoke call) {
  const auto name = acl::split_plugin_command(call.full_name);
  if (!name) {
    // A name without the "plugin:" prefix goes to the program's own handler, which has none.
    call.reject("Command " + call.full_name + " not found");
    return;
  }
  call.plugin = name->plugin;
  call.command = name->command;
  if (Plugin* plugin = find_plugin(call.plugin); plugin != nullptr && plugin->has_command(call.command)) {
    plugin->invoke(*this, std::move(call));
    return;
  }
  call.reject("Command " + call.command + " not found");
}

void App::cleanup_before_exit() {
  std::vector<std::shared_ptr<ResourceTable>> tables;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, slot] : windows_) tables.push_back(slot.resources);
  }
  for (auto& table : tables) table->clear();
}

std::shared_ptr<Channel> App::channel_from_arg(const Invoke& call, const nlohmann::json& value) {
  return shell::channel_from_arg(*this, call, value);
}

void App::exit_for_installer() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace shell
