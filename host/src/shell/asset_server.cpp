/*
 * Answers requests under the local origin from the embedded asset table. The handler turns each
 * request address into a path, looks it up, and responds at once on the calling thread. The
 * response is either the bytes with their content type or a plain-text 500 that is also logged.
 * Every response names the local origin as the allowed origin and states a content type.
 */
#include "shell/asset_server.hpp"

#include "assets/content_type.hpp"
#include "assets/lookup.hpp"
#include "assets/request.hpp"
#include "shell/app.hpp"
#include "shell/windows.hpp"
#include "support/logging.hpp"

namespace shell {
namespace {

constexpr std::string_view kLogTarget = "assets";

platform::SchemeResponse response(int status, std::string_view content_type, std::vector<std::uint8_t> body) {
  return platform::SchemeResponse{
      .status = status,
      .headers = {{"Access-Control-Allow-Origin", std::string(kLocalOrigin)},
                  {"Content-Type", std::string(content_type)}},
      .body = std::move(body),
  };
}

}  // namespace

platform::SchemeResponse serve_asset(const assets::Table& table, std::string_view url) {
  const std::string path = assets::request_path(url, kLocalOrigin);
  if (auto found = assets::resolve(table, path)) {
    // The type is read from the path and the bytes before the bytes are moved into the response.
    const std::string_view type = assets::content_type(path, found->bytes);
    return response(200, type, std::move(found->bytes));
  }
  const std::string message = "asset not found: " + path;
  logging::error(kLogTarget, message);
  return response(500, "text/plain", {message.begin(), message.end()});
}

platform::SchemeHandler make_asset_handler(App& app) {
  return [table = app.assets().table](const platform::SchemeRequest& request,
                                      std::unique_ptr<platform::SchemeResponder> responder) {
    responder->respond(serve_asset(table, request.url));
  };
}

}  // namespace shell
