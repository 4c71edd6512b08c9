#pragma once
// The access check that the bridge applies to every call: the grant entries that let the
// call through, or the refusal text.

#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.hpp"
#include "support/result.hpp"

namespace shell {

struct CallSite {
  std::string window;
  std::string webview;
  std::string origin;  // the calling page's origin
};

support::Result<std::vector<acl::GrantEntry>> check_access(const acl::Authority& authority,
                                                           std::string_view full_name, const CallSite& site);

}  // namespace shell
