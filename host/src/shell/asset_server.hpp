#pragma once
// The application protocol's handler: answers every request under the local origin from
// the embedded asset table.

#include <string_view>

#include "assets/embedded.hpp"
#include "platform/platform.hpp"

namespace shell {

class App;

// The response to a request for `url`: the asset with its content type, or status 500
// with "asset not found: " and the request path (also logged once at Error level). Only
// the address matters; the method, headers and body play no part. Nothing is cached.
platform::SchemeResponse serve_asset(const assets::Table& table, std::string_view url);

platform::SchemeHandler make_asset_handler(App& app);

}  // namespace shell
