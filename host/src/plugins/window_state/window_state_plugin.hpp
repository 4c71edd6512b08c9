#pragma once
// The window-state plugin: saves and restores windows' size, position and states in
// ".window-state.json" under the roaming application-data folder.

#include <cstdint>
#include <memory>
#include <string>

#include "shell/plugin.hpp"

namespace plugins::window_state {

// Which parts of a window's state are saved and restored.
enum StateFlags : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
  kAllFlags = 63,
};

struct Settings {
  std::uint32_t state_flags = kAllFlags;
  std::string file_name = ".window-state.json";
};

class Builder {
 public:
  Builder& with_state_flags(std::uint32_t flags) {
    settings_.state_flags = flags;
    return *this;
  }
  std::unique_ptr<shell::Plugin> build();

 private:
  Settings settings_;
};

const Settings* settings_of(const shell::Plugin& plugin);

}  // namespace plugins::window_state
