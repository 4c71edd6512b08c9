#pragma once
// Installing a verified update package: recognise it, write or extract it to a temporary
// folder, build the installer's arguments, clean up and start the installer, then end
// the process.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace plugins::updater {

enum class InstallMode { BasicUi, Quiet, Passive };

struct InstallRequest {
  std::vector<std::uint8_t> package;     // verified bytes
  std::string product_name;              // "Varenta"
  std::string version;                   // the release version, e.g. "0.3.0"
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> installer_args;  // configured extra arguments
  std::vector<std::string> process_args;    // the running process's, program path first
  std::function<void()> cleanup_before_exit;
  std::function<void(int)> exit_process;  // ends the process; not expected to return
};

// Returns only on failure; on success the installer has been started and the process ends.
support::Result<void> install(InstallRequest request);

}  // namespace plugins::updater
