#pragma once
// The shell's built-in command groups, in registration order: path, event, window,
// webview, app, resources, image, menu, then the IPC channel group. There is no tray group.

#include <memory>
#include <vector>

#include "acl/access.hpp"
#include "shell/plugin.hpp"

namespace shell {

class App;

// Each group is made for `app`, which registers it.
std::vector<std::unique_ptr<Plugin>> builtin_groups(App& app);

// Name of the channel group and its data-fetch command, which the access check exempts.
inline constexpr std::string_view kChannelGroup = "channel";
using acl::kChannelFetchCommand;

}  // namespace shell
