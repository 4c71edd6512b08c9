#include "shell/groups.hpp"

#include <string>

#include "shell/app.hpp"
#include "shell/command_group.hpp"

namespace shell {

void CommandGroup::invoke(App& app, Invoke call) {
  const auto it = handlers_.find(call.command);
  CommandResult result = support::error("Command " + call.command + " not found");
  try {
    if (it != handlers_.end()) result = it->second(app, call);
  } catch (const nlohmann::json::exception& e) {
    result = support::error("invalid args for command " + call.command + ": " + e.what());
  } catch (const InvalidArgs& e) {
    result = support::error("invalid args for command " + call.command + ": " + e.what());
  }
  if (result) {
    call.resolve(*result);
  } else {
    call.reject(result.error());
  }
}

namespace {

std::unique_ptr<Plugin> make_resources_group() {
  auto group = std::make_unique<CommandGroup>("resources");
  group->add("close", [](App&, const Invoke& call) -> CommandResult {
    const auto rid = integer_arg<std::uint32_t>(call, "rid");
    if (!call.resources || !call.resources->close(rid)) {
      return support::error("resource id " + std::to_string(rid) + " is invalid");
    }
    return nlohmann::json(nullptr);
  });
  return group;
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_groups() {
  std::vector<std::unique_ptr<Plugin>> groups;
  groups.push_back(make_path_group());
  groups.push_back(make_event_group());
  groups.push_back(make_window_group());
  groups.push_back(make_webview_group());
  groups.push_back(make_app_group());
  groups.push_back(make_resources_group());
  groups.push_back(make_image_group());
  groups.push_back(make_menu_group());
  groups.push_back(make_channel_group());
  return groups;
}

}  // namespace shell
