/*
 * Checks the permission manifests and the authority built by the config module against fixed
 * expectations: the namespaces they are keyed by, one allow and one deny permission per command,
 * the order of default-set members, and a grant that resolves to exactly the command names in a
 * golden file. A second group calls acl::resolve directly over a small hand-built manifest set.
 * Those tests cover set expansion, repeated grants, the denied table and the inputs that resolve
 * rejects with std::invalid_argument. Each test builds its own manifests or authority, so no state
 * passes between tests.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "acl/acl.hpp"

namespace {

// Reads the golden file one name per line and skips blank lines, so a trailing newline adds no
// entry; a missing file gives an empty list, which the grant test's size check of 100 then
// reports.
std::vector<std::string> golden_granted_commands() {
  std::ifstream file(VARENTA_GRANTED_COMMANDS_FILE);
  std::vector<std::string> names;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// Gives a command name the spelling used inside permission identifiers, e.g. "is_always_on_top"
// becomes "is-always-on-top"; the text is taken by value, so the caller's string is left as it
// was.
std::string hyphenated(std::string text) {
  for (char& c : text) c = c == '_' ? '-' : c;
  return text;
}

TEST(Manifests, AreKeyedByTheThirteenNamespaces) {
  std::vector<std::string> keys;
  // Comparing whole vectors checks order as well as membership, so the manifests must iterate in
  // exactly the order listed below.
  for (const auto& [key, manifest] : config::permission_manifests()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window", "log",
                                            "updater", "window-state"}));
}

// Outside "core", each command must have exactly one "allow-<command>" and one "deny-<command>"
// permission, with hyphens for underscores, and every default-set member must be an allow
// permission defined in the same manifest.
TEST(Manifests, HoldAnAllowAndADenyPermissionPerCommand) {
  std::size_t commands = 0;
  std::size_t permissions = 0;
  for (const auto& [key, manifest] : config::permission_manifests()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(manifest.default_set.identifier, "default");
    EXPECT_EQ(manifest.default_set.description, "");
    // "core" holds no permissions of its own, only a default set made of other namespaces'
    // defaults, so it gets only the two default-set checks above.
    if (key == "core") continue;
    std::map<std::string, int> seen;  // command -> allow (1) and deny (2) bits
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // ASSERT ends the test here because the lines below index allow[0] or deny[0], which needs
      // exactly one entry between the two lists.
      ASSERT_EQ(permission.allow.size() + permission.deny.size(), 1u) << id;
      const bool allow = !permission.allow.empty();
      const std::string& command = allow ? permission.allow[0] : permission.deny[0];
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated(command));
      // A command seen only as allow ends at 1 and one seen only as deny ends at 2; having both
      // gives 3, which the loop below requires for every command.
      seen[command] |= allow ? 1 : 2;
    }
    for (const auto& [command, bits] : seen) EXPECT_EQ(bits, 3) << command;
    for (const std::string& member : manifest.default_set.members) {
      EXPECT_TRUE(member.starts_with("allow-") && manifest.permissions.contains(member)) << member;
    }
    commands += seen.size();
    permissions += manifest.permissions.size();
  }
  // 171 commands across the twelve non-core namespaces, with two permissions each, give 342.
  EXPECT_EQ(commands, 171u);
  EXPECT_EQ(permissions, 342u);
}

TEST(Manifests, KeepTheDefaultSetsInMemberOrder) {
  const acl::Manifests manifests = config::permission_manifests();
  const acl::Manifest& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  // Member order matters here: the core default set lists the namespace defaults in its own order,
  // not in key order.
  EXPECT_EQ(core.default_set.members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(manifests.at("core:app").default_set.members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
  EXPECT_EQ(manifests.at("updater").default_set.members,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
  EXPECT_EQ(manifests.at("window-state").default_set.members,
            (std::vector<std::string>{"allow-filename", "allow-restore-state", "allow-save-window-state"}));
  EXPECT_EQ(manifests.at("core:window").permissions.at("allow-is-always-on-top").allow,
            std::vector<std::string>{"is_always_on_top"});
  // Checking the last member pins the end of core:window's long default set without spelling out
  // all of it.
  EXPECT_EQ(manifests.at("core:window").default_set.members.back(), "allow-internal-toggle-maximize");
}

// Every granted command must have a single entry that is local, limited to the window "main", with
// no webview filter and no scope, and the names must equal the golden file line for line.
TEST(Grant, ResolvesToTheHundredGoldenNamesWithOneLocalMainEntryEach) {
  const acl::Authority authority = config::make_authority();
  const std::vector<std::string> golden = golden_granted_commands();
  ASSERT_EQ(golden.size(), 100u);
  std::vector<std::string> keys;
  for (const auto& [name, entries] : authority.allowed()) {
    keys.push_back(name);
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_TRUE(entries[0].local) << name;
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entries[0].webviews.empty()) << name;
    EXPECT_FALSE(entries[0].scope_id.has_value()) << name;
  }
  EXPECT_EQ(keys, golden);
  EXPECT_EQ(keys.front(), "plugin:app|bundle_type");
  EXPECT_EQ(keys.back(), "plugin:window|title");
}

TEST(Grant, CountsPerPlugin) {
  const acl::Authority authority = config::make_authority();
  std::map<std::string, int> counts;
  for (const auto& [name, entries] : authority.allowed()) {
    // Names have the form "plugin:<name>|<command>": skipping the 7 characters of "plugin:" and
    // stopping at '|' leaves the plugin, e.g. "plugin:app|bundle_type" gives "app".
    const auto plugin = name.substr(7, name.find('|') - 7);
    ++counts[plugin];
  }
  // These counts add up to 100, the size of the golden list.
  EXPECT_EQ(counts, (std::map<std::string, int>{{"app", 8},
                                                {"event", 4},
                                                {"image", 5},
                                                {"log", 1},
                                                {"menu", 22},
                                                {"path", 8},
                                                {"resources", 1},
                                                {"tray", 12},
                                                {"updater", 4},
                                                {"webview", 4},
                                                {"window-state", 3},
                                                {"window", 28}}));
}

TEST(Grant, LeavesEverythingElseEmpty) {
  const acl::Authority authority = config::make_authority();
  // The grant only allows. Nothing is denied, no scopes are set, app_commands_subject is false,
  // and all 13 manifests stay on the authority.
  EXPECT_TRUE(authority.denied().empty());
  EXPECT_TRUE(authority.command_scopes().empty());
  EXPECT_TRUE(authority.global_scopes().empty());
  EXPECT_FALSE(authority.app_commands_subject());
  EXPECT_EQ(authority.manifests().size(), 13u);
}

// A small manifest set for the resolution rules that the program's own grant does not reach.
acl::Manifests sample_manifests() {
  acl::Manifests m;
  // core's default set points at core:things:default, which in turn expands to allow-look.
  m["core"].default_set = {.identifier = "default", .description = "", .members = {"core:things:default"}};
  acl::Manifest& things = m["core:things"];
  things.default_set = {.identifier = "default", .description = "", .members = {"allow-look"}};
  things.permissions["allow-look"] = {.identifier = "allow-look", .allow = {"look"}, .deny = {}};
  things.permissions["deny-touch"] = {.identifier = "deny-touch", .allow = {}, .deny = {"touch"}};
  // The "loop" default set lists itself, which is the self-containing case that resolve must
  // refuse.
  m["loop"].default_set = {.identifier = "default", .description = "", .members = {"loop:default"}};
  return m;
}

acl::Capability capability(std::vector<std::string> permissions) {
  // Only the permission list varies between sample capabilities: each is local, matches windows by
  // "w*" and has no webview filter.
  return {.local = true,
          .remote_url_pattern = {},
          .windows = {"w*"},
          .webviews = {},
          .permissions = std::move(permissions)};
}

TEST(Resolve, ExpandsSetsAndFillsBothTables) {
  const auto tables = acl::resolve(sample_manifests(), {capability({"core:default", "core:things:deny-touch"}),
                                                        capability({"core:things:allow-look"})});
  // core:default expands to allow-look, and the second capability grants allow-look again
  // directly; deny-touch fills the denied table, which copies the capability's window pattern.
  ASSERT_EQ(tables.allowed.size(), 1u);
  // The same entry granted twice is kept once.
  EXPECT_EQ(tables.allowed.at("plugin:things|look").size(), 1u);
  ASSERT_EQ(tables.denied.size(), 1u);
  EXPECT_EQ(tables.denied.at("plugin:things|touch")[0].windows, std::vector<std::string>{"w*"});
}

TEST(Resolve, RefusesWhatNoManifestHoldsAndSetsThatContainThemselves) {
  // Each must throw: an allow-touch permission that core:things does not define, a namespace with
  // no manifest, a bare "default", and a default set that lists itself.
  for (const char* bad : {"core:things:allow-touch", "nowhere:default", "default", "loop:default"}) {
    // The cast discards the returned tables, so only whether the call throws is checked.
    EXPECT_THROW(static_cast<void>(acl::resolve(sample_manifests(), {capability({bad})})), std::invalid_argument)
        << bad;
  }
}

}  // namespace
