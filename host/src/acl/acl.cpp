/*
 * Turns capabilities into allow and deny tables keyed by full command name, and answers whether a
 * call from a given window, web view and origin may run a command. resolve builds one
 * GrantResolver per capability, which splits each permission identifier, expands default sets
 * recursively, and files a copy of the capability's grant entry under every command the permission
 * allows or denies. Authority then holds those tables and, under its mutex, checks deny entries
 * before allow entries, returning the matching allow entries as the grants for the call. A
 * malformed identifier, unknown namespace or permission, or a set that contains itself throws
 * std::invalid_argument out of resolve.
 */
#include "acl/acl.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/glob.hpp"

namespace acl {
namespace {

constexpr std::string_view kCorePrefix = "core:";

// Expands one capability's permission identifiers into table entries.
class GrantResolver {
 public:
  GrantResolver(const Manifests& manifests, const Capability& capability, ResolvedTables& out)
      : manifests_(manifests),
        entry_{.local = capability.local,
               .remote_url_pattern = capability.remote_url_pattern,
               .windows = capability.windows,
               .webviews = capability.webviews,
               .scope_id = std::nullopt},
        out_(out) {}

  // A qualified identifier: namespace, colon, identifier ("core:app:default").
  void grant(std::string_view qualified) {
    // Splitting at the last colon lets a namespace contain colons itself: "core:app:default" gives
    // namespace "core:app" and identifier "default".
    const auto colon = qualified.rfind(':');
    if (colon == std::string_view::npos) {
      throw std::invalid_argument("permission `" + std::string(qualified) + "` names no namespace");
    }
    grant(qualified.substr(0, colon), qualified.substr(colon + 1));
  }

 private:
  void grant(std::string_view ns, std::string_view id) {
    const auto manifest = manifests_.find(ns);
    if (manifest == manifests_.end()) {
      throw std::invalid_argument("unknown permission namespace `" + std::string(ns) + "`");
    }
    const std::string qualified = std::string(ns) + ":" + std::string(id);
    // The namespace's default set expands into its members; a member without a colon is taken from
    // the same namespace, any other is split again as a qualified identifier.
    if (id == manifest->second.default_set.identifier) {
      // open_sets_ holds only the sets on the current expansion path, so a set reached twice
      // through separate members is simply expanded twice, while one reached from inside itself
      // throws.
      if (std::ranges::find(open_sets_, qualified) != open_sets_.end()) {
        throw std::invalid_argument("permission set `" + qualified + "` contains itself");
      }
      open_sets_.push_back(qualified);
      for (const std::string& member : manifest->second.default_set.members) {
        if (member.find(':') == std::string::npos) {
          grant(ns, member);
        } else {
          grant(member);
        }
      }
      open_sets_.pop_back();
      return;
    }
    const auto permission = manifest->second.permissions.find(id);
    if (permission == manifest->second.permissions.end()) {
      throw std::invalid_argument("unknown permission `" + qualified + "`");
    }
    for (const std::string& command : permission->second.allow) add(out_.allowed, ns, command);
    for (const std::string& command : permission->second.deny) add(out_.denied, ns, command);
  }

  void add(CommandTable& table, std::string_view ns, std::string_view command) {
    std::string key = "plugin:";
    key.append(plugin_of(ns)).append("|").append(command);
    // For example, namespace "core:app" and command "version" give the key "plugin:app|version".
    // An entry equal to one already stored is not appended again, so repeated grants of the same
    // context store it once.
    std::vector<GrantEntry>& entries = table[std::move(key)];
    if (std::ranges::find(entries, entry_) == entries.end()) entries.push_back(entry_);
  }

  const Manifests& manifests_;
  const GrantEntry entry_;
  ResolvedTables& out_;
  std::vector<std::string> open_sets_;  // the sets being expanded, to refuse a cycle
};

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [label](const std::string& p) { return support::glob_match(p, label); });
}

bool entry_matches(const GrantEntry& entry, std::string_view window, std::string_view webview,
                   const ExecutionContext& context) {
  // A local entry matches only local calls; a remote entry matches only remote calls whose origin
  // fits its URL glob. Either kind must then also match the web view label or the window label.
  const bool same_context =
      entry.local ? context.local : !context.local && support::glob_match(entry.remote_url_pattern, context.origin);
  return same_context && (any_match(entry.webviews, webview) || any_match(entry.windows, window));
}

}  // namespace

std::string_view plugin_of(std::string_view ns) {
  return ns.starts_with(kCorePrefix) ? ns.substr(kCorePrefix.size()) : ns;
}

ResolvedTables resolve(const Manifests& manifests, const std::vector<Capability>& capabilities) {
  ResolvedTables tables;
  for (const Capability& capability : capabilities) {
    GrantResolver resolver(manifests, capability, tables);
    for (const std::string& permission : capability.permissions) resolver.grant(permission);
  }
  return tables;
}

Authority::Authority(Manifests manifests, ResolvedTables tables, bool app_commands_subject)
    : manifests_(std::move(manifests)),
      allowed_(std::move(tables.allowed)),
      denied_(std::move(tables.denied)),
      app_commands_subject_(app_commands_subject) {}

// mutex_ is neither moved nor assigned here; each object keeps its own.
Authority::Authority(Authority&& other) noexcept
    : manifests_(std::move(other.manifests_)),
      allowed_(std::move(other.allowed_)),
      denied_(std::move(other.denied_)),
      command_scopes_(std::move(other.command_scopes_)),
      global_scopes_(std::move(other.global_scopes_)),
      app_commands_subject_(other.app_commands_subject_) {}

Authority& Authority::operator=(Authority&& other) noexcept {
  manifests_ = std::move(other.manifests_);
  allowed_ = std::move(other.allowed_);
  denied_ = std::move(other.denied_);
  command_scopes_ = std::move(other.command_scopes_);
  global_scopes_ = std::move(other.global_scopes_);
  app_commands_subject_ = other.app_commands_subject_;
  return *this;
}

std::optional<std::vector<GrantEntry>> Authority::resolve_access(std::string_view command, std::string_view window,
                                                                 std::string_view webview,
                                                                 const ExecutionContext& context) const {
  std::lock_guard lock(mutex_);
  // Denial wins: a single matching deny entry refuses the call even when allow entries would match
  // too.
  if (const auto denied = denied_.find(command); denied != denied_.end()) {
    for (const GrantEntry& entry : denied->second) {
      if (entry_matches(entry, window, webview, context)) return std::nullopt;
    }
  }
  const auto allowed = allowed_.find(command);
  // A name with no allow entries at all refuses the call the same way as a denial.
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<GrantEntry> grants;
  for (const GrantEntry& entry : allowed->second) {
    if (entry_matches(entry, window, webview, context)) grants.push_back(entry);
  }
  // Entries exist for the name but none fits this caller's labels or context, which also refuses.
  if (grants.empty()) return std::nullopt;
  return grants;
}

}  // namespace acl
