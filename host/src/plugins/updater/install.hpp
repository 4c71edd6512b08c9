#pragma once
// Installing a verified update package: recognise it, write or extract it to a temporary
// folder, build the installer's arguments, clean up and start the installer, then end
// the process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plugins/updater/staged_package.hpp"
#include "support/result.hpp"

namespace plugins::updater {

enum class InstallMode { BasicUi, Quiet, Passive };

// The updater's "windows" settings object.
struct WindowsSettings {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;  // added to the installer's arguments
};

// Reads the "windows" object: `installMode` ("basicUi", "quiet" or "passive") and
// `installerArgs` (a list of texts), each also accepted in kebab case; both optional,
// other keys ignored. A value of the wrong shape fails with a description naming the key.
support::Result<WindowsSettings> read_windows_settings(const nlohmann::json& windows);

struct InstallRequest {
  StagedPackage package;     // verified; moved to its place or removed
  std::string product_name;  // "Varenta"
  std::string version;       // the release version, e.g. "0.3.0"
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> installer_args;  // configured extra arguments
  std::vector<std::string> process_args;    // the running process's, program path first
  std::function<void()> cleanup_before_exit;
  std::function<void(int)> exit_process;  // ends the process; not expected to return
};

// Returns only on failure; on success the installer has been started and the process ends.
support::Result<void> install(InstallRequest request);

// --- The steps of an install, each usable on its own ----------------------------------

enum class PackageKind { Zip, Nsis, Msi };

// Recognises a package by its first bytes: a ZIP archive, a Windows executable (an NSIS
// installer) or a Windows Installer package; "invalid updater binary format" otherwise.
support::Result<PackageKind> recognise_package(std::span<const std::uint8_t> bytes);

// Makes a new folder "<product>-<version>-updater-" plus six random letters and digits
// inside `parent`.
support::Result<std::filesystem::path> make_update_folder(const std::filesystem::path& parent, std::string_view product,
                                                          std::string_view version);

struct Installer {
  PackageKind kind = PackageKind::Nsis;  // Nsis or Msi
  std::filesystem::path path;
};

// The first entry of `folder`, in the order the system lists it, whose extension is
// exactly "exe" or "msi"; "binary for the current target not found in the archive" when none.
support::Result<Installer> find_installer(const std::filesystem::path& folder);

// Puts a verified package into a new update folder under `parent`, which must be on the
// staging file's file system: a ZIP archive is extracted whole and its installer found; any
// other package is moved there as "<product>-<version>-installer" with ".exe" or ".msi".
// Answers the installer. The staging file is gone when it returns.
support::Result<Installer> place_package(StagedPackage package, const std::filesystem::path& parent,
                                         const std::string& product, const std::string& version);

// The parameter text of an NSIS installer: the mode's switches, "/UPDATE", "/ARGS", each
// of `arguments` quoted, then `installer_args`; joined by single spaces.
std::string nsis_parameters(InstallMode mode, std::span<const std::string> arguments,
                            std::span<const std::string> installer_args);

// The parameter text of msiexec for `package`: "/i", the quoted path, the mode's switch,
// "/promptrestart", `installer_args`, "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS holding
// `arguments` as one property value.
std::string msi_parameters(InstallMode mode, const std::filesystem::path& package,
                           std::span<const std::string> arguments, std::span<const std::string> installer_args);

// The Windows Installer program: "System32\msiexec.exe" under the SYSTEMROOT folder, or
// "msiexec.exe" when that is not known.
std::filesystem::path msiexec_program(std::optional<std::string_view> system_root);

}  // namespace plugins::updater
