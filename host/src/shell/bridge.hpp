#pragma once
// The page bridge: the initialisation scripts every page runs first, the command endpoint
// ("ipc" protocol) and the web-message fallback channel.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace shell {

class App;

// Name of the web-message channel's script message handler.
inline constexpr std::string_view kMessageHandlerName = "ipc";

// The scripts of every page, in order: the bridge's own, then the plugins' in registration order.
std::vector<std::string> initialization_scripts(App& app, const std::string& webview_label);

platform::SchemeHandler make_ipc_handler(App& app, const std::string& webview_label);

std::function<void(std::string text, std::string document_url)> make_message_handler(App& app,
                                                                                      const std::string& webview_label);

}  // namespace shell
