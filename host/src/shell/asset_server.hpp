#pragma once
// The application protocol's handler: answers every request under the local origin from
// the embedded asset table.

#include "platform/platform.hpp"

namespace shell {

class App;

platform::SchemeHandler make_asset_handler(App& app);

}  // namespace shell
