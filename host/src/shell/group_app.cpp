// The app group: what the application says about itself, and page listeners for
// application events.
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "config/build_settings.hpp"
#include "shell/app.hpp"
#include "shell/command_group.hpp"

namespace shell {
namespace {

// The version of this shell: its bridge, command groups and page scripts.
constexpr std::string_view kShellVersion = "1.0.0";

class AppGroup final : public CommandGroup {
 public:
  explicit AppGroup(App& owner) : CommandGroup(owner, "app") {
    using nlohmann::json;
    add("version",
        [](App& app, const Invoke&) -> CommandResult { return json(app.package_info().version.to_string()); });
    add("name", [](App& app, const Invoke&) -> CommandResult { return json(app.package_info().name); });
    add("shell_version", [](App&, const Invoke&) -> CommandResult { return json(kShellVersion); });
    add("identifier", [](App& app, const Invoke&) -> CommandResult { return json(app.config().identifier); });
    add("bundle_type", [](App&, const Invoke&) -> CommandResult {
      const auto kind = config::build_settings::installer_kind;
      return kind.empty() ? json(nullptr) : json(kind);
    });
    add("register_listener", [this](App&, const Invoke& call) -> CommandResult {
      std::lock_guard lock(mutex_);
      listeners_.emplace(call.webview_label, call.args.at("event").get<std::string>(),
                         integer_arg<std::uint32_t>(call, "handler"));
      return json(nullptr);
    });
    add("remove_listener", [this](App&, const Invoke& call) -> CommandResult {
      std::lock_guard lock(mutex_);
      listeners_.erase(
          {call.webview_label, call.args.at("event").get<std::string>(), integer_arg<std::uint32_t>(call, "handler")});
      return json(nullptr);
    });
    add("supports_multiple_windows", [](App&, const Invoke&) -> CommandResult { return json(true); });
  }

  void on_page_load(PluginHost&, const std::string& webview_label) override {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const auto& listener) { return std::get<0>(listener) == webview_label; });
  }

 private:
  std::mutex mutex_;
  // Page, event, handler. The shell raises none of the application events on this
  // platform, so the set is only kept.
  std::set<std::tuple<std::string, std::string, std::uint32_t>> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> make_app_group(App& owner) { return std::make_unique<AppGroup>(owner); }

}  // namespace shell
