// The access check over a caller's origin, a command name and the calling window's and web
// view's labels, against the program's own grants. An input is four lines: origin, command
// name, window label, web-view label (the last takes the rest). Seeds are in corpus/, a
// dictionary in access.dict.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "acl/access.hpp"
#include "acl/acl.hpp"
#include "config/permissions.hpp"
#include "shell/ipc.hpp"
#include "support/ascii.hpp"
#include "support/glob.hpp"

namespace {

std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const acl::Authority authority = config::make_authority();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view origin = next_line(rest);
  const std::string_view command = next_line(rest);
  const std::string_view window = next_line(rest);
  const std::string_view webview = rest;

  const acl::ExecutionContext context = acl::execution_context(origin);
  // A remote caller keeps its origin as it was sent.
  check(context.local || context.origin == origin);
  // A caller taken as local is local in the URL parser's reading too: one of the shell's own
  // schemes with the host "localhost". (Only text reaches the check: the endpoint refuses an
  // Origin header with control bytes, and the URL parser reads up to the first NUL.)
  if (context.local && support::is_header_text(origin)) {
    const std::string parsed = shell::ipc::origin_of(origin);
    if (!parsed.empty()) {
      const bool ours = parsed.starts_with("app://") || parsed.starts_with("ipc://");
      const std::string_view host = std::string_view(parsed).substr(6, parsed.find(':', 6) - 6);
      check(ours && support::equals_ignoring_case(host, "localhost"));
    }
  }

  const acl::CallSite site{.window_label = window, .webview_label = webview, .origin = origin};
  const auto grant = acl::check_access(authority, command, site);
  if (!grant) {
    check(grant.error() == acl::not_allowed_message(command));
  } else {
    // Every entry granted is of the caller's kind and names the caller's window or web view.
    for (const acl::GrantEntry& entry : *grant) {
      check(entry.local == context.local);
      if (!entry.local) check(support::glob_match(entry.remote_url_pattern, origin));
      bool names_caller = false;
      for (const auto& p : entry.windows) names_caller = names_caller || support::glob_match(p, window);
      for (const auto& p : entry.webviews) names_caller = names_caller || support::glob_match(p, webview);
      check(names_caller);
    }
    // A call the table does not govern carries no entries; one it governs carries some.
    const bool subject = acl::subject_to_table(command, context, authority.app_commands_subject());
    check(subject != grant->empty());
  }

  // The split names the plugin and command it was cut from.
  if (const auto split = acl::split_plugin_command(command)) {
    std::string whole = std::string(acl::kPluginPrefix) + std::string(split->plugin);
    if (whole.size() < command.size()) whole.append("|").append(split->command);
    check(whole == command && split->plugin.find('|') == std::string_view::npos);
  } else {
    check(!command.starts_with(acl::kPluginPrefix));
  }
  return 0;
}
