#pragma once
// The permission authority: the allowed- and denied-command tables, the scope stores and
// the access check that the bridge applies to every call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace acl {

struct ExecutionContext {
  bool local = true;
  std::string origin;  // remote: the caller's origin, matched against URL patterns
};

struct GrantEntry {
  bool local = true;
  std::string remote_url_pattern;    // remote entries only
  std::vector<std::string> windows;  // glob patterns over window labels
  std::vector<std::string> webviews; // glob patterns over web-view labels
  std::optional<std::uint64_t> scope_id;
};

using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

class Authority {
 public:
  Authority() = default;
  Authority(CommandTable allowed, CommandTable denied, bool app_commands_subject);

  // The grant entries matching a call, or none when the call has no grant.
  std::optional<std::vector<GrantEntry>> resolve_access(std::string_view command, std::string_view window,
                                                        std::string_view webview,
                                                        const ExecutionContext& context) const;

  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  bool app_commands_subject() const { return app_commands_subject_; }

 private:
  CommandTable allowed_;
  CommandTable denied_;
  bool app_commands_subject_ = false;
};

// The program's authority: the compiled manifests and the one grant, resolved.
Authority make_authority();

}  // namespace acl
