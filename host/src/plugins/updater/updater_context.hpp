#pragma once
// The updater context: what one check knows about the running program and the request
// options of that check.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "plugins/updater/http_client.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"

namespace plugins::updater {

enum class VersionRule { Newer, Different };

struct UpdaterContext {
  support::Version current_version;
  std::string product_name;
  std::string os;                             // "linux", "windows"
  std::string arch;                           // "x86_64", "aarch64", ...
  std::optional<std::string> installer_kind;  // "deb", "rpm", "appimage", "msi", "nsis", "app"
  std::filesystem::path executable_dir;
  Headers headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // replaces both the {{target}} value and the target keys
  VersionRule rule = VersionRule::Newer;
};

// The running program's context: this build's operating system, architecture and recorded
// installer kind. Fails when the executable's folder cannot be found.
support::Result<UpdaterContext> running_context(const config::PackageInfo& package);

// The Windows release's context: "windows", "x86_64", "nsis".
UpdaterContext windows_release_context(const config::PackageInfo& package);

}  // namespace plugins::updater
