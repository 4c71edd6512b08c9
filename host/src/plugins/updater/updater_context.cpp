/*
 * Builds the UpdaterContext that target keys and the download choice read. It is either the
 * running process's Linux context, taken from the build settings and /proc, or a fixed Windows
 * x86_64 NSIS context; both start from base_context for version and product name.
 */
#include "plugins/updater/updater_context.hpp"

#include <system_error>

#include "config/build_settings.hpp"

namespace plugins::updater {
namespace {

// The architecture name is fixed at compile time, and any other architecture fails to build.
constexpr std::string_view kBuildArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "armv7";
#else
#error "unknown architecture"
#endif

UpdaterContext base_context(const config::PackageInfo& package) {
  UpdaterContext c;
  c.current_version = package.version;
  c.product_name = package.name;
  return c;
}

}  // namespace

support::Result<UpdaterContext> running_context(const config::PackageInfo& package) {
  UpdaterContext c = base_context(package);
  c.os = "linux";
  c.arch = kBuildArch;
  // An empty installer kind leaves installer_kind unset, so only the os-arch key is tried.
  if (!config::build_settings::installer_kind.empty()) c.installer_kind = config::build_settings::installer_kind;
  std::error_code ec;
  // /proc/self/exe links to the running executable, and its parent folder becomes executable_dir.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return support::error(ec.message());
  c.executable_dir = executable.parent_path();
  if (c.executable_dir.empty()) return support::error("Failed to determine updater package extract path.");
  return c;
}

UpdaterContext windows_release_context(const config::PackageInfo& package) {
  UpdaterContext c = base_context(package);
  c.os = "windows";
  c.arch = "x86_64";
  c.installer_kind = "nsis";
  return c;
}

}  // namespace plugins::updater
