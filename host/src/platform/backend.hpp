#pragma once
// The backend this build runs on.

#include <memory>

#include "platform/platform.hpp"

namespace platform {

std::unique_ptr<Backend> make_backend();

}  // namespace platform
