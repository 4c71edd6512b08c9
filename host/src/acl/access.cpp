#include "acl/access.hpp"

#include <algorithm>
#include <array>

#include "support/ascii.hpp"

namespace acl {
namespace {

using support::equals_ignoring_case;

constexpr std::string_view kLocalhost = "localhost";
// The protocols that the shell registers for its web views.
constexpr std::array kRegisteredProtocols = {kAppProtocol, kIpcProtocol};

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

struct OriginParts {
  std::string_view scheme;
  std::string_view host;
};

// scheme "://" [userinfo "@"] host [":" port] [path...]; none when it has no such shape.
std::optional<OriginParts> split_origin(std::string_view origin) {
  const auto colon = origin.find(':');
  if (colon == 0 || colon == std::string_view::npos || !std::ranges::all_of(origin.substr(0, colon), is_scheme_char) ||
      !origin.substr(colon + 1).starts_with("//")) {
    return std::nullopt;
  }
  std::string_view authority = origin.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An IPv6 host keeps its brackets; otherwise the host ends at the port's colon.
  std::size_t host_end = authority.find(':');
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return std::nullopt;
    ++host_end;
  }
  return OriginParts{origin.substr(0, colon), authority.substr(0, host_end)};
}

bool is_local(const OriginParts& origin) {
  // The local origin, which is also the scheme and host of every origin that can be
  // written relative to the page URL, and the shell's other protocol. Pages are served
  // only under the custom scheme, so no https page can be local: an https origin naming
  // app.localhost would come from a server, not from the asset table.
  return equals_ignoring_case(origin.host, kLocalhost) &&
         std::ranges::any_of(kRegisteredProtocols,
                             [&](std::string_view p) { return equals_ignoring_case(origin.scheme, p); });
}

}  // namespace

ExecutionContext execution_context(std::string_view origin) {
  if (const auto parts = split_origin(origin); parts && is_local(*parts)) return {.local = true, .origin = {}};
  return {.local = false, .origin = std::string(origin)};
}

bool subject_to_table(std::string_view full_name, const ExecutionContext& context, bool app_commands_subject) {
  if (full_name.starts_with(kPluginPrefix)) return full_name != kChannelFetchCommand;
  return !context.local || app_commands_subject;
}

std::string not_allowed_message(std::string_view full_name) {
  std::string message = "Command ";
  message.append(full_name).append(" not allowed by ACL");
  return message;
}

support::Result<std::vector<GrantEntry>> check_access(const Authority& authority, std::string_view full_name,
                                                      const CallSite& site) {
  const ExecutionContext context = execution_context(site.origin);
  if (!subject_to_table(full_name, context, authority.app_commands_subject())) return std::vector<GrantEntry>{};
  if (auto grants = authority.resolve_access(full_name, site.window_label, site.webview_label, context)) {
    return std::move(*grants);
  }
  return support::error(not_allowed_message(full_name));
}

std::optional<PluginCommand> split_plugin_command(std::string_view full_name) {
  if (!full_name.starts_with(kPluginPrefix)) return std::nullopt;
  const std::string_view rest = full_name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace acl
