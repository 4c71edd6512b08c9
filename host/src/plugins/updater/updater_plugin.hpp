#pragma once
// The updater plugin: checks the update server for a newer release, downloads and verifies
// it, and starts its installer.

#include <memory>

#include "shell/plugin.hpp"

namespace plugins::updater {

class Builder {
 public:
  std::unique_ptr<shell::Plugin> build();
};

}  // namespace plugins::updater
