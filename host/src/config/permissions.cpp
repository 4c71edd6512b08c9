/*
 * Builds the program's permission data from command lists compiled into this file. Each Namespace
 * row is turned by make_manifest into one manifest with an "allow-" and a "deny-" permission per
 * command, and permission_manifests adds a "core" manifest whose default set only names the nine
 * core namespaces' default sets. capabilities supplies the single grant, and make_authority passes
 * both to acl::resolve before handing the manifests and resolved tables to acl::Authority. The
 * lists are constexpr views of static arrays, so nothing is read at run time.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <span>
#include <string_view>

namespace config {
namespace {

using Names = std::span<const std::string_view>;

// Each namespace's commands: the default set's members in order, then the rest.
constexpr std::string_view kAppGranted[] = {"version",         "name",
                                            "shell_version",   "identifier",
                                            "bundle_type",     "register_listener",
                                            "remove_listener", "supports_multiple_windows"};
// Commands that get allow and deny permissions in the app manifest but are not members of its
// default set. Granting "core:app:default" therefore does not name any of them.
constexpr std::string_view kAppOther[] = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility"};
// Namespaces with no second array pass an empty span as their other list. Every command they have
// is then in their default set.
constexpr std::string_view kEventGranted[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kImageGranted[] = {"new", "from_bytes", "from_path", "rgba", "size"};
// Names are turned into identifiers only by replacing underscores. For example,
// "set_as_windows_menu_for_nsapp" becomes "allow-set-as-windows-menu-for-nsapp" and
// "deny-set-as-windows-menu-for-nsapp".
constexpr std::string_view kMenuGranted[] = {"new",
                                             "append",
                                             "prepend",
                                             "insert",
                                             "remove",
                                             "remove_at",
                                             "items",
                                             "get",
                                             "popup",
                                             "create_default",
                                             "set_as_app_menu",
                                             "set_as_window_menu",
                                             "text",
                                             "set_text",
                                             "is_enabled",
                                             "set_enabled",
                                             "set_accelerator",
                                             "set_as_windows_menu_for_nsapp",
                                             "set_as_help_menu_for_nsapp",
                                             "is_checked",
                                             "set_checked",
                                             "set_icon"};
constexpr std::string_view kPathGranted[] = {"resolve_directory", "resolve", "normalize", "join",
                                             "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kResourcesGranted[] = {"close"};
constexpr std::string_view kTrayGranted[] = {"new",
                                             "get_by_id",
                                             "remove_by_id",
                                             "set_icon",
                                             "set_menu",
                                             "set_tooltip",
                                             "set_title",
                                             "set_visible",
                                             "set_temp_dir_path",
                                             "set_icon_as_template",
                                             "set_icon_with_as_template",
                                             "set_show_menu_on_left_click"};
// The webview default set holds only these four. All creation, movement and visibility commands
// are listed separately below.
constexpr std::string_view kWebviewGranted[] = {"get_all_webviews", "webview_position", "webview_size",
                                                "internal_toggle_devtools"};
constexpr std::string_view kWebviewOther[] = {"clear_all_browsing_data",
                                              "create_webview",
                                              "create_webview_window",
                                              "print",
                                              "reparent",
                                              "set_webview_auto_resize",
                                              "set_webview_background_color",
                                              "set_webview_focus",
                                              "set_webview_position",
                                              "set_webview_size",
                                              "set_webview_zoom",
                                              "webview_close",
                                              "webview_hide",
                                              "webview_show"};
constexpr std::string_view kWindowGranted[] = {"get_all_windows",    "scale_factor",
                                               "inner_position",     "outer_position",
                                               "inner_size",         "outer_size",
                                               "is_fullscreen",      "is_minimized",
                                               "is_maximized",       "is_focused",
                                               "is_decorated",       "is_resizable",
                                               "is_maximizable",     "is_minimizable",
                                               "is_closable",        "is_visible",
                                               "is_enabled",         "title",
                                               "current_monitor",    "primary_monitor",
                                               "monitor_from_point", "available_monitors",
                                               "cursor_position",    "theme",
                                               "is_always_on_top",   "activity_name",
                                               "scene_identifier",   "internal_toggle_maximize"};
constexpr std::string_view kWindowOther[] = {"center",
                                             "close",
                                             "create",
                                             "destroy",
                                             "hide",
                                             "maximize",
                                             "minimize",
                                             "request_user_attention",
                                             "set_always_on_bottom",
                                             "set_always_on_top",
                                             "set_background_color",
                                             "set_badge_count",
                                             "set_badge_label",
                                             "set_closable",
                                             "set_content_protected",
                                             "set_cursor_grab",
                                             "set_cursor_icon",
                                             "set_cursor_position",
                                             "set_cursor_visible",
                                             "set_decorations",
                                             "set_effects",
                                             "set_enabled",
                                             "set_focus",
                                             "set_focusable",
                                             "set_fullscreen",
                                             "set_icon",
                                             "set_ignore_cursor_events",
                                             "set_max_size",
                                             "set_maximizable",
                                             "set_min_size",
                                             "set_minimizable",
                                             "set_overlay_icon",
                                             "set_position",
                                             "set_progress_bar",
                                             "set_resizable",
                                             "set_shadow",
                                             "set_simple_fullscreen",
                                             "set_size",
                                             "set_size_constraints",
                                             "set_skip_taskbar",
                                             "set_theme",
                                             "set_title",
                                             "set_title_bar_style",
                                             "set_visible_on_all_workspaces",
                                             "show",
                                             "start_dragging",
                                             "start_resize_dragging",
                                             "toggle_maximize",
                                             "unmaximize",
                                             "unminimize"};
// These three namespaces have keys without the "core:" prefix, so the core manifest's default set
// does not reach them. capabilities names each of their default sets on its own.
constexpr std::string_view kLogGranted[] = {"log"};
constexpr std::string_view kUpdaterGranted[] = {"check", "download", "install", "download_and_install"};
// The window-state commands keep their plain names in the permission body. Their identifiers are
// hyphenated, as in "allow-save-window-state".
constexpr std::string_view kWindowStateGranted[] = {"filename", "restore_state", "save_window_state"};

// One row per manifest. key is the manifest's name, granted lists the commands whose
// allow-permissions form the default set, and other lists commands that get permissions only. Both
// spans view the static arrays above, so they stay valid for the whole program.
struct Namespace {
  std::string_view key;
  Names granted;
  Names other;
};

// Twelve namespace manifests; together with "core" that makes the thirteen the header mentions.
// Keys must differ from each other and from "core", which permission_manifests adds first.
constexpr Namespace kNamespaces[] = {
    {"core:app", kAppGranted, kAppOther},
    {"core:event", kEventGranted, {}},
    {"core:image", kImageGranted, {}},
    {"core:menu", kMenuGranted, {}},
    {"core:path", kPathGranted, {}},
    {"core:resources", kResourcesGranted, {}},
    {"core:tray", kTrayGranted, {}},
    {"core:webview", kWebviewGranted, kWebviewOther},
    {"core:window", kWindowGranted, kWindowOther},
    {"log", kLogGranted, {}},
    {"updater", kUpdaterGranted, {}},
    {"window-state", kWindowStateGranted, {}},
};

// Each entry is a namespace key, a colon and kDefaultSet. The list names the nine "core:" rows of
// kNamespaces and no others, in the order they become members of the core default set.
constexpr std::string_view kCoreDefaultSets[] = {"core:path:default",      "core:event:default", "core:window:default",
                                                 "core:webview:default",   "core:app:default",   "core:image:default",
                                                 "core:resources:default", "core:menu:default",  "core:tray:default"};

// Every manifest built here, "core" included, gives its default set this identifier.
constexpr std::string_view kDefaultSet = "default";

// Joins prefix and command, then replaces underscores with hyphens only after the prefix, so the
// prefix is kept as written. For example, ("allow-", "remove_listener") gives
// "allow-remove-listener", and an empty command gives the prefix alone.
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id.append(command);
  // The start iterator skips prefix.size() characters, so only the command part is rewritten.
  std::ranges::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

// The granted commands are added first, and their allow identifiers are appended to the default
// set in array order. The other commands are added afterwards and never join the set.
acl::Manifest make_manifest(const Namespace& ns) {
  acl::Manifest manifest{.default_set = {.identifier = std::string(kDefaultSet), .description = {}, .members = {}},
                         .permissions = {}};
  // Adds a command's pair of permissions and returns the allow identifier, which the granted loop
  // records as a default-set member. The deny permission is created for every command but is never
  // a member.
  const auto add = [&manifest](std::string_view command) {
    const std::string name(command);
    std::string allow = permission_id("allow-", command);
    std::string deny = permission_id("deny-", command);
    // The permission body keeps the command name with underscores, while the identifier used as
    // key and stored inside uses hyphens. Both permissions are keyed by their own identifier.
    manifest.permissions.emplace(allow, acl::Permission{.identifier = allow, .allow = {name}, .deny = {}});
    manifest.permissions.emplace(deny, acl::Permission{.identifier = deny, .allow = {}, .deny = {name}});
    return allow;
  };
  // The member order follows kXGranted exactly, since each add call returns its identifier before
  // the next command is processed.
  for (std::string_view command : ns.granted) manifest.default_set.members.push_back(add(command));
  for (std::string_view command : ns.other) add(command);
  return manifest;
}

}  // namespace

// The "core" entry is created first and given no permissions. Its default set holds only
// references to other manifests' default sets.
acl::Manifests permission_manifests() {
  acl::Manifests manifests;
  acl::Manifest& core = manifests["core"];
  core.default_set.identifier = kDefaultSet;
  // This copies the nine string_views into the member list as owned strings.
  core.default_set.members.assign(std::begin(kCoreDefaultSets), std::end(kCoreDefaultSets));
  for (const Namespace& ns : kNamespaces) manifests.emplace(ns.key, make_manifest(ns));
  return manifests;
}

// There is one grant, for local pages only, with no remote URL pattern and no webview labels. It
// is given to the window labelled "main". Its "core:default" entry reaches the nine core default
// sets through the core manifest.
std::vector<acl::Capability> capabilities() {
  return {acl::Capability{
      .local = true,
      .remote_url_pattern = {},
      .windows = {"main"},
      .webviews = {},
      .permissions = {"core:default", "log:default", "updater:default", "window-state:default"},
  }};
}

acl::Authority make_authority() {
  acl::Manifests manifests = permission_manifests();
  // acl::resolve reads the manifests while they are still owned here. The move into Authority must
  // come after this line, or resolve would see moved-from data.
  acl::ResolvedTables tables = acl::resolve(manifests, capabilities());
  // Both the manifests and the resolved tables are kept, and kAppCommandsSubject is passed through
  // unchanged.
  return acl::Authority(std::move(manifests), std::move(tables), kAppCommandsSubject);
}

}  // namespace config
