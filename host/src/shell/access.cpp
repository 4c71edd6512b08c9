// Temporary stand-in for the permission authority's access check: local pages are those
// of the local origin, and a grant entry matches by exact label.
#include "shell/access.hpp"

#include <algorithm>

#include "shell/groups.hpp"
#include "shell/ipc.hpp"
#include "shell/windows.hpp"

namespace shell {

support::Result<std::vector<acl::GrantEntry>> check_access(const acl::Authority& authority,
                                                           std::string_view full_name, const CallSite& site) {
  const bool local = ipc::origin_of(site.origin) == kLocalOrigin;
  const bool subject = full_name.starts_with("plugin:") ? full_name != kChannelFetchCommand : !local;
  if (!subject) return std::vector<acl::GrantEntry>{};
  std::vector<acl::GrantEntry> grant;
  if (auto it = authority.allowed().find(full_name); it != authority.allowed().end()) {
    for (const auto& entry : it->second) {
      const auto has = [](const std::vector<std::string>& labels, const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
      };
      if (entry.local == local && (has(entry.windows, site.window) || has(entry.webviews, site.webview))) {
        grant.push_back(entry);
      }
    }
  }
  if (grant.empty()) return support::error("Command " + std::string(full_name) + " not allowed by ACL");
  return grant;
}

}  // namespace shell
