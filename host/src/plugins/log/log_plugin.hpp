#pragma once
// The log plugin: installs the process-wide logger (console and rotating log file) and
// answers `plugin:log|log`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"
#include "support/logging.hpp"

namespace plugins::log {

// Where the lines go. LogDir is the folder "logs" in the application's folder under the
// local application-data folder; a file is named `file_name` or the product name, with
// the extension "log".
struct Target {
  enum class Kind { Stdout, Stderr, LogDir, Folder };
  Kind kind;
  std::optional<std::string> file_name;  // LogDir, Folder: none means the product name
  std::string folder;                    // Folder only
};

struct Settings {
  logging::Level level = logging::Level::Trace;
  std::vector<Target> targets;
  std::uint64_t max_file_size = 40'000;
};

class Builder {
 public:
  Builder& level(logging::Level level) {
    settings_.level = level;
    return *this;
  }
  Builder& clear_targets() {
    settings_.targets.clear();
    return *this;
  }
  Builder& target(Target target) {
    settings_.targets.push_back(std::move(target));
    return *this;
  }
  Builder& max_file_size(std::uint64_t bytes) {
    settings_.max_file_size = bytes;
    return *this;
  }
  std::unique_ptr<shell::Plugin> build();

 private:
  Settings settings_;
};

// Settings of a built log plugin, for inspection.
const Settings* settings_of(const shell::Plugin& plugin);

}  // namespace plugins::log
