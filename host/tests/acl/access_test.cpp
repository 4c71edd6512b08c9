/*
 * Tests the command access layer. execution_context tells the shell's own origins from others, and
 * subject_to_table decides which commands need a grant. check_access either refuses with
 * not_allowed_message or returns the grant entries that travel with the call. The last test runs a
 * shell on the fake backend, checks each call from its ready callback and dispatches it. It shows
 * that a plugin receives the grants and the split name, while names without a plugin are answered
 * as not found.
 */
#include "acl/access.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/permissions.hpp"
#include "platform/fake/fake_backend.hpp"
#include "shell/app.hpp"
#include "startup/create_context.hpp"

namespace {

// Only the app and ipc schemes with host localhost count as local, whatever the case, port,
// trailing slash or user part. http or https on a localhost name, a longer host, another scheme
// and malformed text are all remote.
TEST(ExecutionContext, IsLocalOnlyForTheShellsOwnOrigins) {
  struct Case {
    const char* origin;
    bool local;
  };
  const Case cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost:8080", true},
      {"APP://LocalHost", true},
      {"ipc://localhost", true},
      {"https://app.localhost", false},
      {"https://app.localhost:443", false},
      // The plain form here is the custom scheme: the Windows-style http origin is not ours.
      {"http://app.localhost", false},
      {"http://localhost", false},
      {"https://localhost", false},
      {"https://ipc.localhost", false},
      {"https://app.localhost.example.com", false},
      {"https://evilapp.localhost", false},
      {"app://localhost.example.com", false},
      {"app://example.com", false},
      {"other://localhost", false},
      {"app:localhost", false},
      {"https://example.com", false},
      {"null", false},
      {"", false},
      {"://localhost", false},
      {"a b://localhost", false},
      {"app://[::1", false},
      {"app://[::1]:80", false},
      {"app://user@localhost", true},
  };
  for (const Case& c : cases) {
    const acl::ExecutionContext context = acl::execution_context(c.origin);
    EXPECT_EQ(context.local, c.local) << c.origin;
    // A local context keeps no origin, while a remote one keeps the text as given, including upper
    // case and malformed text.
    EXPECT_EQ(context.origin, c.local ? "" : c.origin) << c.origin;
  }
}

// plugin: names are subject from anywhere except exactly plugin:channel|fetch, so fetch_more is
// still subject. Unprefixed names are subject from a remote page, and from a local page only when
// the third argument is true. The prefix is matched case-sensitively, so Plugin:log|log counts as
// unprefixed.
TEST(Subjection, CoversPluginNamesButTheChannelFetchAndUnprefixedNamesOnlyWhenRemote) {
  const acl::ExecutionContext local{.local = true, .origin = {}};
  const acl::ExecutionContext remote{.local = false, .origin = "https://example.com"};
  EXPECT_TRUE(acl::subject_to_table("plugin:log|log", local, false));
  EXPECT_TRUE(acl::subject_to_table("plugin:", local, false));
  EXPECT_FALSE(acl::subject_to_table("plugin:channel|fetch", local, false));
  EXPECT_FALSE(acl::subject_to_table("plugin:channel|fetch", remote, false));
  EXPECT_TRUE(acl::subject_to_table("plugin:channel|fetch_more", local, false));
  EXPECT_FALSE(acl::subject_to_table("greet", local, false));
  EXPECT_TRUE(acl::subject_to_table("greet", local, true));
  EXPECT_TRUE(acl::subject_to_table("greet", remote, false));
  EXPECT_TRUE(acl::subject_to_table("Plugin:log|log", remote, false));
}

struct AccessCase {
  const char* name;
  const char* window;
  const char* origin;
  std::optional<std::string> refusal;  // none: the call passes
  std::size_t grants;                  // entries that travel with a passing call
};

// Builds the expected refusal with the function under test; the last check of the next test pins
// its wording separately.
std::optional<std::string> refused(const char* name) { return acl::not_allowed_message(name); }

TEST(AccessCheck, AppliesTheGrantToEveryKindOfCaller) {
  const acl::Authority authority = config::make_authority();
  const char* local = "app://localhost";
  const char* remote = "https://example.com";
  const AccessCase cases[] = {
      // The main window's own page.
      {"plugin:window|title", "main", local, std::nullopt, 1},
      {"plugin:log|log", "main", local, std::nullopt, 1},
      {"plugin:updater|check", "main", local, std::nullopt, 1},
      {"plugin:updater|download_and_install", "main", local, std::nullopt, 1},
      {"plugin:webview|internal_toggle_devtools", "main", local, std::nullopt, 1},
      {"plugin:window|internal_toggle_maximize", "main", local, std::nullopt, 1},
      {"plugin:window-state|save_window_state", "main", "ipc://localhost", std::nullopt, 1},
      {"plugin:app|shell_version", "main", "https://app.localhost", refused("plugin:app|shell_version"), 0},
      // Commands outside the grant.
      {"plugin:window|set_title", "main", local, refused("plugin:window|set_title"), 0},
      {"plugin:window|close", "main", local, refused("plugin:window|close"), 0},
      {"plugin:window|start_dragging", "main", local, refused("plugin:window|start_dragging"), 0},
      {"plugin:webview|create_webview", "main", local, refused("plugin:webview|create_webview"), 0},
      {"plugin:app|app_hide", "main", local, refused("plugin:app|app_hide"), 0},
      // Another window.
      {"plugin:window|title", "settings", local, refused("plugin:window|title"), 0},
      {"plugin:window|title", "Main", local, refused("plugin:window|title"), 0},
      {"plugin:window|title", "main2", local, refused("plugin:window|title"), 0},
      // Another origin in the main window.
      {"plugin:window|title", "main", remote, refused("plugin:window|title"), 0},
      {"plugin:log|log", "main", "http://app.localhost", refused("plugin:log|log"), 0},
      {"greet", "main", remote, refused("greet"), 0},
      // Names the table lacks, and names differing in case only.
      {"plugin:nowhere|title", "main", local, refused("plugin:nowhere|title"), 0},
      {"plugin:window|no_such_command", "main", local, refused("plugin:window|no_such_command"), 0},
      {"plugin:Window|title", "main", local, refused("plugin:Window|title"), 0},
      {"plugin:window|Title", "main", local, refused("plugin:window|Title"), 0},
      {"plugin:window", "main", local, refused("plugin:window"), 0},
      {"plugin:window|title ", "main", local, refused("plugin:window|title "), 0},
      // Granted, then answered by dispatch.
      {"plugin:tray|new", "main", local, std::nullopt, 1},
      // Not subject: the program's own names from a local page, and the channel-data fetch.
      {"greet", "main", local, std::nullopt, 0},
      {"plugin:channel|fetch", "main", local, std::nullopt, 0},
      {"plugin:channel|fetch", "settings", remote, std::nullopt, 0},
  };
  for (const AccessCase& c : cases) {
    const auto verdict =
        acl::check_access(authority, c.name, {.window_label = c.window, .webview_label = c.window, .origin = c.origin});
    SCOPED_TRACE(std::string(c.name) + " from " + c.window + " at " + c.origin);
    // Refusals must match the message exactly, and passes must carry exactly the expected number
    // of entries.
    if (c.refusal) {
      ASSERT_FALSE(verdict.ok());
      EXPECT_EQ(verdict.error(), *c.refusal);
    } else {
      ASSERT_TRUE(verdict.ok()) << verdict.error();
      EXPECT_EQ(verdict->size(), c.grants);
    }
  }
  EXPECT_EQ(acl::not_allowed_message("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(AccessCheck, MatchesWebViewPatternsRemoteEntriesAndDeniedEntries) {
  const auto entry = [](bool local, std::string url, std::vector<std::string> windows,
                        std::vector<std::string> webviews) {
    return acl::GrantEntry{.local = local,
                           .remote_url_pattern = std::move(url),
                           .windows = std::move(windows),
                           .webviews = std::move(webviews),
                           .scope_id = std::nullopt};
  };
  acl::ResolvedTables tables;
  tables.allowed["plugin:a|x"] = {entry(true, "", {}, {"panel-[0-9]"}),
                                  entry(false, "https://*.example.com", {"*"}, {})};
  tables.allowed["plugin:a|y"] = {entry(true, "", {"*"}, {})};
  tables.denied["plugin:a|y"] = {entry(true, "", {"side"}, {})};
  const acl::Authority authority({}, std::move(tables), false);
  struct Case {
    const char* name;
    const char* window;
    const char* webview;
    const char* origin;
    bool passes;
  };
  // panel-x fails the digit class and example.org fails the host pattern, so those two are
  // refused.
  const Case cases[] = {
      {"plugin:a|x", "any", "panel-3", "app://localhost", true},
      {"plugin:a|x", "any", "panel-x", "app://localhost", false},
      {"plugin:a|x", "any", "any", "https://docs.example.com", true},
      {"plugin:a|x", "any", "any", "https://example.org", false},
      {"plugin:a|y", "main", "main", "app://localhost", true},
      {"plugin:a|y", "side", "side", "app://localhost", false},
  };
  for (const Case& c : cases) {
    const auto verdict = acl::check_access(authority, c.name,
                                           {.window_label = c.window, .webview_label = c.webview, .origin = c.origin});
    EXPECT_EQ(verdict.ok(), c.passes) << c.name << " " << c.window << " " << c.webview << " " << c.origin;
  }
  // Only the matching entry travels with the call.
  const auto remote = acl::check_access(authority, "plugin:a|x",
                                        {.window_label = "w", .webview_label = "w", .origin = "https://a.example.com"});
  ASSERT_TRUE(remote.ok());
  ASSERT_EQ(remote->size(), 1u);
  // The local panel entry does not match a remote origin, so the one entry returned is the remote
  // one.
  EXPECT_FALSE((*remote)[0].local);
}

// Splits only after the exact lower-case prefix, at the first bar. window-state|filename|x keeps
// filename|x as its command, and a name with no bar gets an empty command.
TEST(SplitPluginCommand, SplitsAfterThePrefixAtTheFirstBar) {
  const auto full = acl::split_plugin_command("plugin:window-state|filename|x");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->plugin, "window-state");
  EXPECT_EQ(full->command, "filename|x");
  const auto bare = acl::split_plugin_command("plugin:log");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->plugin, "log");
  EXPECT_EQ(bare->command, "");
  EXPECT_FALSE(acl::split_plugin_command("greet"));
  EXPECT_FALSE(acl::split_plugin_command("Plugin:log|log"));
}

// Dispatch through a running shell on the fake backend, with one host plugin that carries
// one command.
class Answer final : public shell::Resolver {
 public:
  // Converts to nlohmann::json so the test can compare against plain json values.
  void resolve(nlohmann::ordered_json value) override { value_ = nlohmann::json(value); }
  void reject(std::string message) override { error_ = std::move(message); }
  std::optional<nlohmann::json> value_;
  std::optional<std::string> error_;
};

class FilenamePlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "window-state"; }
  bool has_command(std::string_view command) const override { return command == "filename"; }
  // Records what dispatch passes in, then answers at once.
  void invoke(shell::PluginHost&, shell::Invoke call) override {
    received_grants = call.grants.size();
    received_split = call.plugin + "/" + call.command;
    call.resolve("state.json");
  }
  std::size_t received_grants = 0;
  std::string received_split;
};

struct Outcome {
  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
};

TEST(Dispatch, HandsCheckedCallsToTheirPluginOrAnswersNotFound) {
  auto backend = std::make_unique<platform::fake::FakeBackend>();
  // References are taken before ownership moves into app, which keeps both objects alive for the
  // checks after run returns.
  platform::fake::FakeBackend& fake = *backend;
  auto plugin = std::make_unique<FilenamePlugin>();
  FilenamePlugin& filename = *plugin;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::move(plugin));
  shell::App app(startup::create_context({}), std::move(plugins), std::move(backend), nullptr);

  const char* names[] = {"plugin:window-state|filename", "plugin:tray|new", "greet"};
  std::vector<Outcome> outcomes;
  // The checks and dispatches happen inside the ready callback while the shell runs; quit then
  // lets run return 0.
  fake.on_ready([&] {
    for (const char* name : names) {
      auto answer = std::make_shared<Answer>();
      const auto verdict = acl::check_access(
          app.authority(), name, {.window_label = "main", .webview_label = "main", .origin = "app://localhost"});
      ASSERT_TRUE(verdict.ok()) << name;
      shell::Invoke call;
      call.full_name = name;
      call.grants = *verdict;
      call.resolver = answer;
      app.dispatch(std::move(call));
      // The answer is read right after dispatch, so each of these calls is expected to be answered
      // before dispatch returns.
      outcomes.push_back({answer->value_, answer->error_});
    }
    fake.quit();
  });
  EXPECT_EQ(app.run(), 0);

  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].value, nlohmann::json("state.json"));
  EXPECT_EQ(filename.received_grants, 1u);
  EXPECT_EQ(filename.received_split, "window-state/filename");
  // plugin:tray|new passes the check, but no registered plugin carries it, and the message names
  // only the command part.
  EXPECT_EQ(outcomes[1].error, "Command new not found");
  EXPECT_EQ(outcomes[2].error, "Command greet not found");
}

}  // namespace
