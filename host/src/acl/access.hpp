#pragma once
// The access check that the bridge applies to a command call before dispatch: where the
// caller's page comes from, whether the name is subject to the allowed-command table, the
// lookup, and the refusal text.
//
// Origins on this machine: the shell serves its pages under the custom scheme
// `app://localhost` and takes calls under `ipc://localhost`; each `<name>://localhost`
// stands for the `http://<name>.localhost` form that the Windows web view uses. So a
// caller is local when its origin is `app://localhost` or `ipc://localhost` (the local
// origin in its plain form, an origin relative to the page URL `app://localhost/`, and the
// other registered protocol). The https form of the local origin names no page here, since
// pages come only from the custom scheme; every other origin is remote.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/acl.hpp"
#include "support/result.hpp"

namespace acl {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The protocols the shell registers for its web views: pages are served under the first,
// command calls are taken under the second.
inline constexpr std::string_view kAppProtocol = "app";
inline constexpr std::string_view kIpcProtocol = "ipc";

// The channel group's data-fetch command, which the table never governs.
inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

// Who makes a call: the calling window's and web view's labels and the page's origin
// ("app://localhost", "https://example.com", ...), as the request carried it.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view origin;
};

// Local for the shell's own origins; remote, with the origin text, for everything else
// (an origin that does not parse included).
ExecutionContext execution_context(std::string_view origin);

// Every "plugin:" name except the channel-data fetch command; a name without the prefix
// only when the call is remote, or when the program's own commands are made subject.
bool subject_to_table(std::string_view full_name, const ExecutionContext& context, bool app_commands_subject);

// "Command <full name> not allowed by ACL".
std::string not_allowed_message(std::string_view full_name);

// The grant entries that travel with the call (none for a call that is not subject), or
// the refusal text.
support::Result<std::vector<GrantEntry>> check_access(const Authority& authority, std::string_view full_name,
                                                      const CallSite& site);

// A "plugin:" name split after the prefix at the first "|": the plugin, and the command
// (empty when there is no bar). None for a name without the prefix.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view full_name);

}  // namespace acl
