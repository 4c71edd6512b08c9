/*
 * Turns a verified staged package into a running installer and ends the program. place_package
 * identifies the package by its leading bytes and creates a new randomly named folder under the
 * temporary directory. A zip is extracted there and searched for an installer; an installer file
 * is moved in whole. install then builds an NSIS or msiexec command line from the mode, the
 * program's arguments without its path, and the configured installer arguments. It runs the
 * cleanup hook, starts the installer and exits with status 0.
 */
#include "plugins/updater/install.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/system.hpp"
#include "plugins/updater/archive.hpp"
#include "support/logging.hpp"
#include "support/os_error.hpp"
#include "support/windows_command_line.hpp"
#include "support/write_all.hpp"

namespace plugins::updater {
namespace fs = std::filesystem;
using nlohmann::json;
using support::error;
using support::Result;

// --- Settings ------------------------------------------------------------------------

namespace {

// The value under a key accepted in camel and kebab case; null when neither is present.
Result<const json*> aliased(const json& object, const char* camel, const char* kebab) {
  // Both spellings present is an error rather than a choice:
  // {"installMode":"quiet","install-mode":"passive"} fails with duplicate field `installMode`.
  const auto a = object.find(camel);
  const auto b = object.find(kebab);
  if (a != object.end() && b != object.end()) return error(std::string("duplicate field `") + camel + "`");
  if (a != object.end()) return &*a;
  if (b != object.end()) return &*b;
  return static_cast<const json*>(nullptr);
}

support::Error invalid_type(const json& value, std::string_view expected) {
  return error("invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected));
}

}  // namespace

// Absent keys keep the defaults of WindowsSettings; a present key of the wrong type, or an unknown
// mode, fails the whole read.
Result<WindowsSettings> read_windows_settings(const json& windows) {
  if (!windows.is_object()) return invalid_type(windows, "struct WindowsSettings");
  WindowsSettings settings;

  auto mode = aliased(windows, "installMode", "install-mode");
  if (!mode) return mode.take_error();
  if (const json* value = *mode) {
    if (!value->is_string()) return invalid_type(*value, "an install mode");
    const auto& text = value->get_ref<const std::string&>();
    // Names are matched exactly, so "Quiet" or "basic-ui" is an unknown variant.
    if (text == "basicUi")
      settings.install_mode = InstallMode::BasicUi;
    else if (text == "quiet")
      settings.install_mode = InstallMode::Quiet;
    else if (text == "passive")
      settings.install_mode = InstallMode::Passive;
    else
      return error("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
  }

  auto args = aliased(windows, "installerArgs", "installer-args");
  if (!args) return args.take_error();
  if (const json* value = *args) {
    if (!value->is_array()) return invalid_type(*value, "a sequence");
    for (const json& item : *value) {
      if (!item.is_string()) return invalid_type(item, "a string");
      settings.installer_args.push_back(item.get<std::string>());
    }
  }
  return settings;
}

// --- Package and folder --------------------------------------------------------------

namespace {

// A span shorter than the prefix never matches, so an empty package is unrecognised.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

Result<PackageKind> recognise_package(std::span<const std::uint8_t> bytes) {
  // The zip signatures are tried before the others; a package matching none of the prefixes is
  // refused before any folder is created.
  if (starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) || starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
    return PackageKind::Zip;
  }
  if (starts_with(bytes, {0x4D, 0x5A})) return PackageKind::Nsis;
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::Msi;
  return error("invalid updater binary format");
}

Result<fs::path> make_update_folder(const fs::path& parent, std::string_view product, std::string_view version) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // randombytes_uniform needs sodium_init to have succeeded; repeated calls to sodium_init are
  // allowed.
  if (sodium_init() < 0) return error("the system's random generator is not available");
  const std::string prefix = std::string(product) + "-" + std::string(version) + "-updater-";
  // A name already taken is drawn again; only a new folder is ours.
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix;
    // Six characters from 62 give 62^6, about 5.7e10, names per product and version;
    // randombytes_uniform draws without modulo bias.
    for (int i = 0; i < 6; ++i) name.push_back(alphabet[randombytes_uniform(alphabet.size())]);
    fs::path folder = parent / name;
    // The 0777 mode is still reduced by the process umask.
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    // Attempts 0 through 100 give 101 tries on collisions; any other errno ends the loop at once
    // with its description.
    if (errno != EEXIST || attempt == 100) return error(support::os_error(errno));
  }
}

Result<Installer> find_installer(const fs::path& folder) {
  std::error_code ec;
  // Only the folder's top level is searched, in the directory's iteration order. The first regular
  // file ending in .exe or .msi wins, and the extension test is case-sensitive.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A folder named like an installer is not one.
    if (!it->is_regular_file(ec)) continue;
    const fs::path extension = it->path().extension();
    if (extension == ".exe") return Installer{PackageKind::Nsis, it->path()};
    if (extension == ".msi") return Installer{PackageKind::Msi, it->path()};
  }
  // An iteration error is reported as the OS error; a clean scan with no match gives the not-found
  // message.
  if (ec) return error(support::os_error(ec.value()));
  return error("binary for the current target not found in the archive");
}

// --- Installer arguments -------------------------------------------------------------

namespace {

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out.push_back(' ');
    out += item;
  }
  return out;
}

// Inside a quoted Windows Installer property value a double quote is written twice.
std::string escape_property_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

}  // namespace

// Quiet adds /S /R and Passive /P /R before /UPDATE /ARGS; BasicUi adds nothing, so with no
// arguments it yields "/UPDATE /ARGS". Program arguments are quoted, while installer_args are
// appended as given.
std::string nsis_parameters(InstallMode mode, std::span<const std::string> arguments,
                            std::span<const std::string> installer_args) {
  std::vector<std::string> items;
  if (mode == InstallMode::Quiet) items = {"/S", "/R"};
  if (mode == InstallMode::Passive) items = {"/P", "/R"};
  items.emplace_back("/UPDATE");
  items.emplace_back("/ARGS");
  for (const std::string& argument : arguments) items.push_back(support::quote_windows_argument(argument));
  items.insert(items.end(), installer_args.begin(), installer_args.end());
  return join(items);
}

std::string msi_parameters(InstallMode mode, const fs::path& package, std::span<const std::string> arguments,
                           std::span<const std::string> installer_args) {
  std::vector<std::string> launch_args;
  for (const std::string& argument : arguments) {
    // Each argument is quoted for the Windows command line and then has its quotes doubled,
    // because the whole list sits inside LAUNCHAPPARGS="…".
    launch_args.push_back(escape_property_value(support::quote_windows_argument(argument)));
  }
  // Quiet mode with package C:\t\a.msi and no arguments gives /i "C:\t\a.msi" /quiet
  // /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="".
  std::vector<std::string> items = {"/i", std::string(1, '"').append(package.string()).append(1, '"')};
  switch (mode) {
    case InstallMode::BasicUi:
      items.emplace_back("/qb+");
      break;
    case InstallMode::Quiet:
      items.emplace_back("/quiet");
      break;
    case InstallMode::Passive:
      items.emplace_back("/passive");
      break;
  }
  items.emplace_back("/promptrestart");
  items.insert(items.end(), installer_args.begin(), installer_args.end());
  items.emplace_back("AUTOLAUNCHAPP=True");
  items.push_back(std::string("LAUNCHAPPARGS=\"").append(join(launch_args)).append(1, '"'));
  return join(items);
}

fs::path msiexec_program(std::optional<std::string_view> system_root) {
  if (!system_root) return "msiexec.exe";
  return fs::path(*system_root) / "System32" / "msiexec.exe";
}

// --- Install -------------------------------------------------------------------------

Result<Installer> place_package(StagedPackage package, const fs::path& parent, const std::string& product,
                                const std::string& version) {
  // Mapped first because recognition needs the leading bytes; the same mapping feeds extraction.
  auto contents = package.map();
  if (!contents) return contents.take_error();
  auto kind = recognise_package(contents->bytes());
  if (!kind) return kind.take_error();
  // Created only after recognition succeeds, so an unknown package leaves no folder.
  auto folder = make_update_folder(parent, product, version);
  if (!folder) return folder.take_error();

  if (*kind == PackageKind::Zip) {
    if (auto extracted = extract_zip(contents->bytes(), *folder); !extracted) return extracted.take_error();
    return find_installer(*folder);
  }
  const bool msi = *kind == PackageKind::Msi;
  // For product "App" and version "1.2.0" an MSI becomes <folder>/App-1.2.0-installer.msi; an NSIS
  // installer gets .exe and mode 0755 rather than 0644.
  Installer installer{*kind, *folder / (product + "-" + version + "-installer" + (msi ? ".msi" : ".exe"))};
  // The folder is new, so the name is free; the move makes the whole checked file appear at once.
  if (auto moved = package.move_to(installer.path, msi ? 0644 : 0755); !moved) return moved.take_error();
  return installer;
}

Result<void> install(InstallRequest request) {
  // The package is moved into place_package, so it is consumed whether placement succeeds or not.
  auto placed = place_package(std::move(request.package), platform::temp_dir(), request.product_name, request.version);
  if (!placed) return placed.take_error();
  const Installer& installer = *placed;

  // Drops the program's path, the first element; min keeps subspan in range when process_args is
  // empty.
  const std::span<const std::string> arguments =
      std::span<const std::string>(request.process_args).subspan(std::min<std::size_t>(1, request.process_args.size()));
  fs::path program = installer.path;
  std::string parameters;
  // An MSI runs through msiexec with the package path among the parameters; other installers run
  // directly.
  if (installer.kind == PackageKind::Msi) {
    const char* system_root = std::getenv("SYSTEMROOT");
    program = msiexec_program(system_root ? std::optional<std::string_view>(system_root) : std::nullopt);
    parameters = msi_parameters(request.mode, installer.path, arguments, request.installer_args);
  } else {
    parameters = nsis_parameters(request.mode, arguments, request.installer_args);
  }

  logging::debug("updater", "running on_before_exit hook");
  // The hook runs before the installer starts, and only when one is set.
  if (request.cleanup_before_exit) request.cleanup_before_exit();
  // Like the shell's "open" of the installer: the start's outcome is the installer's business.
  (void)platform::spawn_process(program, support::split_windows_command_line(parameters));
  request.exit_process(0);
  return {};
}

}  // namespace plugins::updater
