#pragma once
// The permission authority: the allowed- and denied-command tables, the scope stores and
// the permission manifests, with the lookup that the access check makes under its lock.
// Built once while the application context is made, and only read afterwards.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace acl {

// Where a call comes from: a local page, or a remote one with its origin.
struct ExecutionContext {
  bool local = true;
  std::string origin;  // remote only
  bool operator==(const ExecutionContext&) const = default;
};

struct GrantEntry {
  bool local = true;
  std::string remote_url_pattern;         // remote entries: a glob over the caller's origin
  std::vector<std::string> windows;       // glob patterns over window labels
  std::vector<std::string> webviews;      // glob patterns over web-view labels
  std::optional<std::uint64_t> scope_id;  // key into the command-scope store
  bool operator==(const GrantEntry&) const = default;
};

// Full command name ("plugin:" + plugin + "|" + command) to its entries, in byte order.
using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;
using CommandScopes = std::map<std::uint64_t, nlohmann::json>;
using GlobalScopes = std::map<std::string, nlohmann::json, std::less<>>;  // by plugin

// A permission allows and denies commands of its own namespace.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// An ordered list of permission (or set) identifiers: unqualified ones name permissions of
// the same manifest, qualified ones ("core:path:default") a set of another namespace.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct Manifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
};

// Keyed by namespace: "core", "core:app", ..., "log", "updater", "window-state".
using Manifests = std::map<std::string, Manifest, std::less<>>;

// One grant: permissions given, by qualified identifier, to windows and web views.
struct Capability {
  bool local = true;
  std::string remote_url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // qualified: "core:default", "log:default", ...
};

struct ResolvedTables {
  CommandTable allowed;
  CommandTable denied;
};

// Resolves grants through the manifests. Throws std::invalid_argument for an identifier
// that no manifest holds, and for a set that contains itself.
ResolvedTables resolve(const Manifests& manifests, const std::vector<Capability>& capabilities);

// The plugin that carries a namespace's commands: the namespace without "core:".
std::string_view plugin_of(std::string_view ns);

class Authority {
 public:
  Authority() = default;
  Authority(Manifests manifests, ResolvedTables tables, bool app_commands_subject);
  // Moved only while the context is assembled, before any check runs; the lock is not
  // carried over (the moved-to authority has its own).
  Authority(Authority&& other) noexcept;
  Authority& operator=(Authority&& other) noexcept;

  // The entries of `command` that match the caller, or none when the call has no grant
  // (a matching denied entry, no such name, or no entry for this caller). Takes the lock.
  std::optional<std::vector<GrantEntry>> resolve_access(std::string_view command, std::string_view window,
                                                        std::string_view webview,
                                                        const ExecutionContext& context) const;

  const Manifests& manifests() const { return manifests_; }
  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  const CommandScopes& command_scopes() const { return command_scopes_; }
  const GlobalScopes& global_scopes() const { return global_scopes_; }
  // Whether names without the "plugin:" prefix are subject to the table for local pages.
  bool app_commands_subject() const { return app_commands_subject_; }

 private:
  mutable std::mutex mutex_;
  Manifests manifests_;
  CommandTable allowed_;
  CommandTable denied_;
  CommandScopes command_scopes_;
  GlobalScopes global_scopes_;
  bool app_commands_subject_ = false;
};

}  // namespace acl
