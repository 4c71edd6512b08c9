// The path group: known folders and lexical path operations, with this platform's rules.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/system.hpp"
#include "shell/app.hpp"
#include "shell/command_group.hpp"
#include "shell/page_scripts.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Unset and empty variables both give no path, so an empty XDG_CACHE_HOME falls back to
// HOME/.cache.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_dir() { return env_path("HOME"); }

std::optional<fs::path> cache_dir() {
  // With HOME=/home/u and no XDG_CACHE_HOME this gives /home/u/.cache; with neither set, the cache
  // and app cache folders are none.
  if (auto cache = env_path("XDG_CACHE_HOME")) return cache;
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

// This is the folder holding the running binary, read through the /proc/self/exe link; it serves
// as both the resource folder and the executable folder.
fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The folders a page may name, by number; other numbers name folders this platform lacks.
enum Folder : int {
  kCache = 2,
  kConfig = 3,
  kData = 4,
  kLocalData = 5,
  kResource = 11,
  kTemp = 12,
  kAppConfig = 13,
  kAppData = 14,
  kAppLocalData = 15,
  kAppCache = 16,
  kAppLog = 17,
  kExecutable = 19,
  kHome = 21,
};

std::optional<fs::path> known_folder(App& app, int folder) {
  // Nests the configured app identifier under a base folder, so each app folder is absent exactly
  // when its base is.
  const auto app_folder = [&app](std::optional<fs::path> base) -> std::optional<fs::path> {
    if (!base) return std::nullopt;
    return *base / app.config().identifier;
  };
  switch (folder) {
    case kCache:
      return cache_dir();
    case kConfig:
    case kData:
      return platform::roaming_data_dir();
    case kLocalData:
      return platform::local_data_dir();
    case kResource:
      return executable_dir();
    case kTemp:
      return platform::temp_dir();
    case kAppConfig:
    case kAppData:
      return app_folder(platform::roaming_data_dir());
    case kAppLocalData:
      return app_folder(platform::local_data_dir());
    case kAppCache:
      return app_folder(cache_dir());
    case kAppLog: {
      auto base = app_folder(platform::local_data_dir());
      if (base) *base /= "logs";
      return base;
    }
    case kExecutable:
      return executable_dir();
    case kHome:
      return home_dir();
    // Other numbers give none, which resolve_directory rejects as "unknown path".
    default:
      return std::nullopt;
  }
}

// Lexically normal form without a trailing separator; "." for an empty path.
std::string normal(const fs::path& path) {
  // lexically_normal keeps a trailing separator ("a/./b/../c/" becomes "a/c/"); the loop strips
  // it, and the size check keeps the root "/".
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

// A missing "paths", or one that is not an array of strings, throws a JSON exception, which
// CommandGroup::invoke rejects as invalid args.
std::vector<std::string> path_list(const Invoke& call) { return call.args.at("paths").get<std::vector<std::string>>(); }

}  // namespace

std::unique_ptr<Plugin> make_path_group(App& owner) {
  auto group = std::make_unique<CommandGroup>(
      owner, "path",
      std::vector<std::string>{
          scripts::fill(scripts::path_constants, {{"PATH_SEP", "\"/\""}, {"PATH_DELIMITER", "\":\""}})});
  group->add("resolve_directory", [](App& app, const Invoke& call) -> CommandResult {
    auto folder = known_folder(app, integer_arg<int>(call, "directory"));
    if (!folder) return support::error("unknown path");
    // A missing or null "path" gives the folder itself; an absolute one replaces the folder,
    // because /= with an absolute right side discards the left side.
    if (const auto it = call.args.find("path"); it != call.args.end() && !it->is_null()) {
      *folder /= it->get<std::string>();
    }
    return nlohmann::json(normal(*folder));
  });
  group->add("resolve", [](App&, const Invoke& call) -> CommandResult {
    std::error_code ec;
    fs::path path = fs::current_path(ec);
    if (ec) return support::error("failed to read the current directory: " + ec.message());
    // An absolute part restarts the path: from /home/u, ["x", "/etc", "y"] gives /etc/y.
    for (const auto& part : path_list(call)) path /= part;
    return nlohmann::json(normal(path));
  });
  group->add("normalize", [](App&, const Invoke& call) -> CommandResult {
    return nlohmann::json(normal(call.args.at("path").get<std::string>()));
  });
  group->add("join", [](App&, const Invoke& call) -> CommandResult {
    fs::path path;
    // With no parts the path stays empty, which normal answers as ".".
    for (const auto& part : path_list(call)) path /= part;
    return nlohmann::json(normal(path));
  });
  group->add("dirname", [](App&, const Invoke& call) -> CommandResult {
    const fs::path path = call.args.at("path").get<std::string>();
    // The path is not normalized here: "a" is refused, "/a" gives "/", and "a/b/" gives "a/b",
    // because its last element is the empty name after the separator.
    if (!path.has_parent_path()) return support::error("Couldn't get the parent directory");
    return nlohmann::json(path.parent_path().string());
  });
  group->add("extname", [](App&, const Invoke& call) -> CommandResult {
    const fs::path path = call.args.at("path").get<std::string>();
    const std::string ext = path.extension().string();
    // extension() keeps the dot, so "a.tar.gz" gives "gz", while "name." and ".bashrc" are
    // refused.
    if (ext.size() < 2) return support::error("Couldn't get the extension of the file");
    return nlohmann::json(ext.substr(1));
  });
  group->add("basename", [](App&, const Invoke& call) -> CommandResult {
    // Normalizing first drops a trailing separator, so "a/b/" gives "b", while "/" leaves an empty
    // name and is refused.
    std::string name = fs::path(normal(call.args.at("path").get<std::string>())).filename().string();
    if (name.empty() || name == "." || name == "..") return support::error("Couldn't get the basename");
    if (const auto it = call.args.find("ext"); it != call.args.end() && it->is_string()) {
      const auto& ext = it->get_ref<const std::string&>();
      // The suffix is removed only on an exact match: "report.txt" with ext ".txt" gives "report".
      // A non-string ext is ignored.
      if (name.ends_with(ext)) name.resize(name.size() - ext.size());
    }
    return nlohmann::json(name);
  });
  group->add("is_absolute", [](App&, const Invoke& call) -> CommandResult {
    // The test is lexical only: on this platform a path is absolute when it starts with "/".
    return nlohmann::json(fs::path(call.args.at("path").get<std::string>()).is_absolute());
  });
  return group;
}

}  // namespace shell
