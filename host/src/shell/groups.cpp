/*
 * Dispatches each call to the handler its group registered under the command name and answers the
 * call with that handler's value or error. Argument errors thrown as JSON exceptions or as
 * InvalidArgs become rejections that name the command. It also builds the resources group, whose
 * close command drops an id from the calling web view's table, and collects the built-in groups
 * made for one App.
 */
#include "shell/groups.hpp"

#include <string>

#include "shell/app.hpp"
#include "shell/command_group.hpp"

namespace shell {

void CommandGroup::invoke(PluginHost&, Invoke call) {
  const auto it = handlers_.find(call.command);
  // This stays the "not found" error unless a handler exists for the command.
  CommandResult result = support::error("Command " + call.command + " not found");
  try {
    if (it != handlers_.end()) result = it->second(app_, call);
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

std::unique_ptr<Plugin> make_resources_group(App& owner) {
  auto group = std::make_unique<CommandGroup>(owner, "resources");
  group->add("close", [](App&, const Invoke& call) -> CommandResult {
    const auto rid = integer_arg<std::uint32_t>(call, "rid");
    // A call without a resource table, or with an id the table does not close, is rejected with
    // that id in the message.
    if (!call.resources || !call.resources->close(rid)) {
      return support::error("resource id " + std::to_string(rid) + " is invalid");
    }
    return nlohmann::json(nullptr);
  });
  return group;
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_groups(App& app) {
  std::vector<std::unique_ptr<Plugin>> groups;
  groups.push_back(make_path_group(app));
  groups.push_back(make_event_group(app));
  groups.push_back(make_window_group(app));
  groups.push_back(make_webview_group(app));
  groups.push_back(make_app_group(app));
  groups.push_back(make_resources_group(app));
  groups.push_back(make_image_group(app));
  groups.push_back(make_menu_group(app));
  groups.push_back(make_channel_group(app));
  return groups;
}

}  // namespace shell
