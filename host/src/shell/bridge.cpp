#include "shell/bridge.hpp"

#include "shell/app.hpp"

namespace shell {

std::vector<std::string> initialization_scripts(App& app, const std::string&) {
  std::vector<std::string> scripts;
  for (const auto& plugin : app.plugins()) {
    for (auto& script : plugin->initialization_scripts()) scripts.push_back(std::move(script));
  }
  return scripts;
}

platform::SchemeHandler make_ipc_handler(App&, const std::string&) {
  return [](platform::SchemeRequest, std::unique_ptr<platform::SchemeResponder> responder) {
    static constexpr std::string_view kText = "the command endpoint is not available";
    responder->respond(platform::SchemeResponse{
        .status = 500,
        .headers = {{"Content-Type", "text/plain"}},
        .body = {kText.begin(), kText.end()},
    });
  };
}

std::function<void(std::string, std::string)> make_message_handler(App&, const std::string&) {
  return [](std::string, std::string) {};
}

}  // namespace shell
