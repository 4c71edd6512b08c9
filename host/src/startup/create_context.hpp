#pragma once
// Context creation: builds the application context from compiled constants, reading no file.

#include "assets/embedded.hpp"
#include "config/app_context.hpp"

namespace startup {

config::Context create_context(assets::EmbeddedAssets assets);

}  // namespace startup
