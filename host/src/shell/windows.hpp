#pragma once
// Making the configured windows and their web views on the loop's first ready event.

#include <string>
#include <string_view>

#include "acl/access.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace shell {

class App;

// The local origin under which pages are served, and the command endpoint beside it.
using acl::kAppProtocol;
inline constexpr std::string_view kLocalOrigin = "app://localhost";
using acl::kIpcProtocol;
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

support::Result<void> create_configured_windows(App& app);

// The first address of a window's page: the entry's "index.html" stands for the start page,
// the root of the local origin; another relative path is joined to the origin, and an
// absolute address is kept.
std::string page_address(std::string_view entry_url);

// Whether a page's request for a new window is handed to the default browser: web and mail
// addresses only, so a page cannot have the system open local files or other handlers.
bool opens_in_browser(std::string_view url);

// The dialog shown when no web-view runtime is installed.
platform::ErrorDialog missing_runtime_dialog();
// The user's interface language from the locale variables, as a language tag.
std::string preferred_language();

}  // namespace shell
