#pragma once
// The page bridge: the initialisation scripts every page runs first, the command endpoint
// ("ipc" protocol) and the web-message fallback channel.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"
#include "shell/invoke.hpp"
#include "shell/ipc.hpp"

namespace shell {

class App;

// Name of the web-message channel's script message handler.
inline constexpr std::string_view kMessageHandlerName = "ipc";

// The scripts of every page, in order: the bridge's own, then the plugins' in registration order.
std::vector<std::string> initialization_scripts(App& app, const std::string& webview_label);

platform::SchemeHandler make_ipc_handler(App& app, const std::string& webview_label);

std::function<void(std::string text, std::string document_url)> make_message_handler(App& app,
                                                                                     const std::string& webview_label);

// Applies the access check to a parsed call and hands it to the plugin it names; the
// answer goes to `resolver`.
void handle_call(App& app, const std::string& webview_label, ipc::Call call, std::shared_ptr<Resolver> resolver);

// The script that runs the page's callback `id` with `value`.
std::string callback_script(std::uint32_t id, const nlohmann::ordered_json& value);
// The same with the value already written as JSON text.
std::string callback_script_json(std::uint32_t id, std::string_view value_json);

// Runs `script` in the page of the web view `webview_label`, on the loop thread; callable
// from any thread. False when no such web view is open now.
bool run_in_page(App& app, const std::string& webview_label, std::string script);

}  // namespace shell
