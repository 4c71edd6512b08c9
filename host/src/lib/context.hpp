#pragma once
// Context creation: builds the application context from compiled constants, reading no file.

#include "assets/embedded.hpp"
#include "config/context.hpp"

namespace app_lib {

config::Context create_context(assets::EmbeddedAssets assets);

}  // namespace app_lib
