#include "shell/asset_server.hpp"

#include "shell/app.hpp"

namespace shell {

platform::SchemeHandler make_asset_handler(App&) {
  return [](platform::SchemeRequest, std::unique_ptr<platform::SchemeResponder> responder) {
    static constexpr std::string_view kPage = "<!DOCTYPE html><html><head><title>Varenta</title></head><body>Varenta</body></html>";
    responder->respond(platform::SchemeResponse{
        .status = 200,
        .headers = {{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "app://localhost"}},
        .body = {kPage.begin(), kPage.end()},
    });
  };
}

}  // namespace shell
