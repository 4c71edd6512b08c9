// The menu group: menus and their items, kept in the calling page's resource table, shown
// as a window's menu bar, as the menu bar of every window, or as a context menu. When the
// user activates an item the page that showed its menu gets the event "menu-event" with the
// item's id as its payload.
//
// The menus live here; the platform shows a copy of a menu's entries and is given a new copy
// whenever a shown menu changes. Every command runs on the loop thread, and so does every
// activation.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/command_group.hpp"
#include "shell/group_args.hpp"
#include "shell/image_resource.hpp"
#include "support/ascii.hpp"

namespace shell {
namespace {

using nlohmann::json;
using platform::StandardItem;
using support::equals_ignoring_case;

// The event sent to the page that showed a menu, through emit_to_page, whenever one of its items
// is activated.
constexpr std::string_view kMenuEvent = "menu-event";

enum class Kind { Menu, Submenu, Item, Check, Icon, Standard };

// Maps each kind to the name a page uses. build looks a kind up by name, and kind_name looks a
// name up by kind.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKindNames{{
    {Kind::Menu, "Menu"},
    {Kind::Submenu, "Submenu"},
    {Kind::Item, "MenuItem"},
    {Kind::Check, "Check"},
    {Kind::Icon, "Icon"},
    {Kind::Standard, "Predefined"},
}};

// Answers an empty view for a kind missing from the table; all six kinds are listed.
std::string_view kind_name(Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "";
}

struct StandardInfo {
  StandardItem item;
  std::string_view name;  // as a page names it
  std::string_view text;
  std::string_view accelerator;
};

// Predefined items. `name` is the value of the `item` option, `text` is the label used when the
// options give none, and a non-empty `accelerator` is parsed when the item is built.
constexpr std::array<StandardInfo, 11> kStandardItems{{
    {StandardItem::Separator, "separator", "", ""},
    {StandardItem::Undo, "undo", "Undo", "Ctrl+Z"},
    {StandardItem::Redo, "redo", "Redo", "Ctrl+Shift+Z"},
    {StandardItem::Cut, "cut", "Cut", "Ctrl+X"},
    {StandardItem::Copy, "copy", "Copy", "Ctrl+C"},
    {StandardItem::Paste, "paste", "Paste", "Ctrl+V"},
    {StandardItem::SelectAll, "select_all", "Select All", "Ctrl+A"},
    {StandardItem::CloseWindow, "close_window", "Close Window", "Ctrl+W"},
    {StandardItem::Quit, "quit", "Quit", "Ctrl+Q"},
    {StandardItem::Minimize, "minimize", "Minimize", ""},
    {StandardItem::Maximize, "maximize", "Maximize", ""},
}};

// --- Accelerators ----------------------------------------------------------------------

constexpr std::array<std::string_view, 19> kNamedKeys{
    "Enter",    "Escape", "Tab",  "Space", "Backspace", "Delete", "Insert", "Home",  "End",   "PageUp",
    "PageDown", "Up",     "Down", "Left",  "Right",     "Plus",   "Minus",  "Comma", "Period"};

// "Ctrl+Shift+C", "CmdOrCtrl+Q", "Alt+F4": modifiers, then one key, joined by "+", in any
// case. The command modifiers of other systems mean Control here; Super and Meta mean Super.
std::optional<platform::Accelerator> parse_accelerator(std::string_view text) {
  // Example: "Ctrl+Shift+c" splits into "Ctrl", "Shift" and "c". The first two set control and
  // shift, and the last becomes the key "C". An empty text or one ending in "+" leaves an empty
  // last part, which matches no key, so the result is nullopt.
  platform::Accelerator accelerator;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == text.npos ? text.npos : plus - start));
    if (plus == text.npos) break;
    start = plus + 1;
  }
  // Every part except the last must be a modifier.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto part = parts[i];
    bool* flag = nullptr;
    // All command-style aliases set the same control flag, so "Cmd+Q" and "Ctrl+Q" parse alike.
    for (const auto name : {"ctrl", "control", "cmdorctrl", "commandorcontrol", "cmd", "command"}) {
      if (equals_ignoring_case(part, name)) flag = &accelerator.control;
    }
    if (equals_ignoring_case(part, "shift")) flag = &accelerator.shift;
    if (equals_ignoring_case(part, "alt") || equals_ignoring_case(part, "option")) flag = &accelerator.alt;
    if (equals_ignoring_case(part, "super") || equals_ignoring_case(part, "meta")) flag = &accelerator.super;
    // A null flag means the part names no modifier. A flag that is already set means the modifier
    // is repeated, as in "Ctrl+Control+A". Both make the whole accelerator invalid.
    if (flag == nullptr || *flag) return std::nullopt;
    *flag = true;
  }
  const auto key = parts.back();
  // A single letter or digit is upper-cased, so "a" and "A" give the same key.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    accelerator.key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    return accelerator;
  }
  // Function keys F1 to F24. For "F12", n becomes 12. A non-digit drives n negative, so "F1x"
  // fails. The check on key[1] refuses a leading zero, as in "F05" or "F0".
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int n = 0;
    for (const char c : key.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : -100;
    if (n >= 1 && n <= 24 && key[1] != '0') {
      accelerator.key = "F" + std::to_string(n);
      return accelerator;
    }
  }
  // Named keys match in any case but are stored with the table's spelling, so "pageup" becomes
  // "PageUp".
  for (const auto name : kNamedKeys) {
    if (equals_ignoring_case(key, name)) {
      accelerator.key = std::string(name);
      return accelerator;
    }
  }
  return std::nullopt;
}

// --- Menus and items -------------------------------------------------------------------

struct Node final : Resource {
  Kind kind = Kind::Item;
  // Set once from next_handle when the node is built. The platform reports an activation by this
  // value, and find looks it up.
  std::uint64_t handle = 0;  // names the entry to the platform
  // What the page knows the item by and what "menu-event" carries. Nothing here requires ids to be
  // unique.
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::shared_ptr<const platform::Image> icon;
  // Read only for Predefined nodes; the default means nothing for other kinds.
  StandardItem standard = StandardItem::Separator;
  // Shared pointers, so one node may sit in several menus at once, and changes to it show in all
  // of them.
  std::vector<std::shared_ptr<Node>> items;  // Menu, Submenu
  // Zero means the node has not been registered. describe checks this id against the table before
  // reusing it.
  std::uint32_t rid = 0;                     // the page's id for it, while the page holds it

  bool is_menu() const { return kind == Kind::Menu || kind == Kind::Submenu; }
  // Searches the whole subtree, not only direct items. It is used to refuse cycles and to find the
  // shown bars a changed node belongs to.
  bool contains(const Node* other) const {
    for (const auto& item : items) {
      if (item.get() == other || item->contains(other)) return true;
    }
    return false;
  }
  // Depth-first, first match wins. The node's own handle is never compared, so a root is never
  // found in itself.
  Node* find(std::uint64_t wanted) {
    for (const auto& item : items) {
      if (item->handle == wanted) return item.get();
      if (Node* found = item->find(wanted)) return found;
    }
    return nullptr;
  }
  // Depth-first, answering the first item with the id. As with find, the node itself is never
  // checked.
  std::shared_ptr<Node> find_id(const std::string& wanted) {
    for (const auto& item : items) {
      if (item->id == wanted) return item;
      if (auto found = item->find_id(wanted)) return found;
    }
    return nullptr;
  }
};

// Starts at 1, so no node's handle is ever 0. It is atomic because it is shared by every node
// built.
std::atomic<std::uint64_t> next_handle{1};

// Builds the platform's own copy of a menu, recursing into submenus. Later edits to nodes reach
// the screen only when this runs again.
std::vector<platform::MenuEntry> entries_of(const Node& menu) {
  std::vector<platform::MenuEntry> entries;
  for (const auto& node : menu.items) {
    platform::MenuEntry entry;
    entry.handle = node->handle;
    entry.text = node->text;
    entry.enabled = node->enabled;
    entry.accelerator = node->accelerator;
    switch (node->kind) {
      case Kind::Menu:
      case Kind::Submenu:
        entry.kind = platform::MenuEntry::Kind::Submenu;
        entry.items = entries_of(*node);
        break;
      case Kind::Check:
        entry.kind = platform::MenuEntry::Kind::Check;
        entry.checked = node->checked;
        break;
      case Kind::Icon:
        // An Icon node keeps the entry's default kind and differs only by its image. An Icon
        // without an image is sent like a plain item.
        if (node->icon) entry.icon = *node->icon;
        break;
      case Kind::Standard:
        entry.kind = platform::MenuEntry::Kind::Standard;
        entry.standard = node->standard;
        break;
      case Kind::Item:
        break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A shown menu: its root and the page that showed it, which gets its events.
struct Shown {
  // Holds the root for as long as the menu is shown. `webview` is the page that receives the
  // menu's events.
  std::shared_ptr<Node> root;
  std::string webview;
};

// Each command resolves its nodes from the caller's resource table, edits the tree, and then calls
// changed so that every window bar showing the edited tree is sent again.
class MenuGroup final : public CommandGroup {
 public:
  explicit MenuGroup(App& owner);

  // A new window shows the app menu unless it has one of its own. A failure to show it is ignored.
  void on_window_created(PluginHost&, platform::Window& window) override {
    if (app_menu_) (void)show_bar(app(), window);
  }
  void on_window_event(PluginHost&, platform::Window& window, const platform::WindowEvent& event) override {
    // Drops a destroyed window's own menu so bar_of no longer finds it.
    if (event.kind == platform::WindowEventKind::Destroyed) window_menus_.erase(window.label());
  }

 private:
  using Handler = CommandResult (MenuGroup::*)(App&, const Invoke&);
  // Wraps a member handler in a lambda bound to this group, so the command table can call it like
  // a free function.
  void command(std::string name, Handler handler) {
    add(std::move(name), [this, handler](App& app, const Invoke& call) { return (this->*handler)(app, call); });
  }

  // The page's handle for a node, adding it to the page's table when the page holds none.
  json describe(const Invoke& call, const std::shared_ptr<Node>& node) {
    // Registers the node again when it has no id yet, or when its old id now names another
    // resource, for example after the page released it. The page then gets a fresh id.
    if (node->rid == 0 || call.resources->get(node->rid) != node) node->rid = call.resources->add(node);
    return {{"rid", node->rid}, {"id", node->id}, {"kind", kind_name(node->kind)}};
  }

  support::Result<std::shared_ptr<Node>> node_arg(const Invoke& call, const json& value, std::string_view name) {
    // Any id from 0 to UINT32_MAX is accepted here; only the table lookup decides whether it names
    // a node.
    auto rid = args::integer(call, value, name, 0, UINT32_MAX);
    if (!rid) return rid.take_error();
    auto node = call.resources ? call.resources->get_as<Node>(static_cast<std::uint32_t>(*rid)) : nullptr;
    if (!node) return support::error("resource id " + std::to_string(*rid) + " is not a menu or menu item");
    return node;
  }
  support::Result<std::shared_ptr<Node>> node_arg(const Invoke& call) {
    const auto it = call.args.find("rid");
    if (it == call.args.end()) return args::invalid(call, "missing `rid`");
    return node_arg(call, *it, "rid");
  }
  // The node of `rid` when it is one of `kinds`.
  support::Result<std::shared_ptr<Node>> node_of(const Invoke& call, std::initializer_list<Kind> kinds) {
    auto node = node_arg(call);
    if (!node) return node;
    for (const Kind kind : kinds) {
      // A separator fails every kind check, even where Standard is allowed, so it has no text or
      // enabled state a page can read or set.
      if ((*node)->kind == kind && !((*node)->kind == Kind::Standard && (*node)->standard == StandardItem::Separator)) {
        return node;
      }
    }
    return support::error(call.command + " does not apply to a " + std::string(kind_name((*node)->kind)));
  }

  support::Result<std::shared_ptr<Node>> build(App& app, const Invoke& call, const json& description);
  support::Result<std::vector<std::shared_ptr<Node>>> items_arg(App& app, const Invoke& call, json list,
                                                                const Node& into);
  support::Result<std::optional<platform::Accelerator>> accelerator_arg(const Invoke& call, const json& value);

  CommandResult new_menu(App& app, const Invoke& call) {
    auto node = build(app, call, call.args);
    if (!node) return node.take_error();
    return describe(call, *node);
  }
  // No position means the end of the list; prepend inserts at 0.
  CommandResult append(App& app, const Invoke& call) { return insert_at(app, call, std::nullopt); }
  CommandResult prepend(App& app, const Invoke& call) { return insert_at(app, call, 0); }
  CommandResult insert(App& app, const Invoke& call) {
    auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
    if (!menu) return menu.take_error();
    // The upper bound is the current size, so inserting at the last position appends.
    auto position = args::integer(call, "position", 0, static_cast<std::int64_t>((*menu)->items.size()));
    if (!position) return position.take_error();
    return insert_at(app, call, static_cast<std::size_t>(*position));
  }
  CommandResult insert_at(App& app, const Invoke& call, std::optional<std::size_t> position);
  CommandResult remove(App& app, const Invoke& call);
  CommandResult remove_at(App& app, const Invoke& call);
  CommandResult items(App&, const Invoke& call) {
    auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
    if (!menu) return menu.take_error();
    json list = json::array();
    for (const auto& item : (*menu)->items) list.push_back(describe(call, item));
    return list;
  }
  CommandResult get(App&, const Invoke& call) {
    auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
    if (!menu) return menu.take_error();
    // Searches the submenus too and answers null when no item has the id.
    auto found = (*menu)->find_id(call.args.at("id").get<std::string>());
    return found ? describe(call, found) : json(nullptr);
  }
  CommandResult text(App&, const Invoke& call) {
    auto node = node_of(call, {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon, Kind::Standard});
    if (!node) return node.take_error();
    return json((*node)->text);
  }
  CommandResult set_text(App& app, const Invoke& call) {
    auto node = node_of(call, {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon, Kind::Standard});
    if (!node) return node.take_error();
    (*node)->text = call.args.at("text").get<std::string>();
    // The edit is kept even when re-showing a bar fails; the error only reports that failure.
    return changed(app, **node);
  }
  CommandResult is_enabled(App&, const Invoke& call) {
    auto node = node_of(call, {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon, Kind::Standard});
    if (!node) return node.take_error();
    return json((*node)->enabled);
  }
  CommandResult set_enabled(App& app, const Invoke& call) {
    auto node = node_of(call, {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon, Kind::Standard});
    if (!node) return node.take_error();
    (*node)->enabled = call.args.at("enabled").get<bool>();
    return changed(app, **node);
  }
  CommandResult set_accelerator(App& app, const Invoke& call) {
    auto node = node_of(call, {Kind::Item, Kind::Check, Kind::Icon});
    if (!node) return node.take_error();
    // A missing or null `accelerator` removes the shortcut.
    auto accelerator = accelerator_arg(call, call.args.value("accelerator", json()));
    if (!accelerator) return accelerator.take_error();
    (*node)->accelerator = *accelerator;
    return changed(app, **node);
  }
  CommandResult is_checked(App&, const Invoke& call) {
    auto node = node_of(call, {Kind::Check});
    if (!node) return node.take_error();
    return json((*node)->checked);
  }
  CommandResult set_checked(App& app, const Invoke& call) {
    auto node = node_of(call, {Kind::Check});
    if (!node) return node.take_error();
    (*node)->checked = call.args.at("checked").get<bool>();
    return changed(app, **node);
  }
  CommandResult set_icon(App& app, const Invoke& call) {
    auto node = node_of(call, {Kind::Icon});
    if (!node) return node.take_error();
    auto icon = icon_arg(call, call.args.value("icon", json()));
    if (!icon) return icon.take_error();
    (*node)->icon = *icon;
    return changed(app, **node);
  }
  support::Result<std::shared_ptr<const platform::Image>> icon_arg(const Invoke& call, const json& value) {
    // A null icon clears the image. Otherwise the value must be an image's resource id in the
    // caller's table.
    if (value.is_null()) return std::shared_ptr<const platform::Image>();
    auto rid = args::integer(call, value, "icon", 0, UINT32_MAX);
    if (!rid) return rid.take_error();
    auto image = call.resources ? call.resources->get_as<ImageResource>(static_cast<std::uint32_t>(*rid)) : nullptr;
    if (!image) return support::error("resource id " + std::to_string(*rid) + " is not an image");
    return image->image();
  }

  CommandResult popup(App& app, const Invoke& call);
  CommandResult set_as_window_menu(App& app, const Invoke& call) {
    auto menu = node_of(call, {Kind::Menu});
    if (!menu) return menu.take_error();
    // The target window defaults to the caller's own window.
    auto window = app.get_window(call.args.value("window", call.window_label));
    if (!window) return support::error("window not found");
    // Replaces any menu the window had, and activations are sent to the page that made this call.
    window_menus_[window->label()] = Shown{*menu, call.webview_label};
    return show_bar(app, *window);
  }
  CommandResult set_as_app_menu(App& app, const Invoke& call) {
    auto menu = node_of(call, {Kind::Menu});
    if (!menu) return menu.take_error();
    // The app menu is recorded first, then shown on every window without a menu of its own. The
    // first failure stops the loop and is returned, leaving the windows before it already updated.
    app_menu_ = Shown{*menu, call.webview_label};
    for (const auto& label : app.window_labels()) {
      if (auto window = app.get_window(label); window && !window_menus_.contains(label)) {
        if (auto shown = show_bar(app, *window); !shown) return shown;
      }
    }
    return json(nullptr);
  }
  CommandResult create_default(App& app, const Invoke& call);

  // The menu bar a window shows: its own menu, else the app's.
  const Shown* bar_of(const std::string& label) const {
    // A window's own menu wins over the app menu. With neither, the window has no bar from this
    // group.
    const auto it = window_menus_.find(label);
    if (it != window_menus_.end()) return &it->second;
    return app_menu_ ? &*app_menu_ : nullptr;
  }
  CommandResult show_bar(App& app, platform::Window& window) {
    const Shown* shown = bar_of(window.label());
    if (shown == nullptr) return json(nullptr);
    // The callback looks the bar up again by label when an item is activated, so activations go to
    // whatever bar the window shows then. The copy keeps the root and page label alive through
    // activated.
    auto done = window.set_menu(entries_of(*shown->root), [this, &app, label = window.label()](std::uint64_t handle) {
      if (const Shown* bar = bar_of(label)) activated(app, Shown(*bar), handle);
    });
    if (!done) return done.take_error();
    return json(nullptr);
  }
  // Shows the node's change wherever its menu is shown now.
  CommandResult changed(App& app, const Node& node) {
    // Every window whose bar is the node or contains it is sent the whole bar again. Popups are
    // not refreshed; they keep the copy taken when popup ran.
    for (const auto& label : app.window_labels()) {
      const Shown* shown = bar_of(label);
      if (shown == nullptr || (shown->root.get() != &node && !shown->root->contains(&node))) continue;
      if (auto window = app.get_window(label)) {
        if (auto done = show_bar(app, *window); !done) return done;
      }
    }
    return json(nullptr);
  }
  void activated(App& app, const Shown& shown, std::uint64_t handle) {
    // The handle is looked up within the activated tree only. A handle that is no longer there, or
    // that belongs to a disabled node, is ignored.
    Node* node = shown.root->find(handle);
    if (node == nullptr || !node->enabled) return;
    if (node->kind == Kind::Check) {
      // A check item flips its state before the event is sent, and its bars are re-sent, so
      // is_checked already answers the new state when the page reacts.
      node->checked = !node->checked;
      (void)changed(app, *node);
    }
    emit_to_page(app, shown.webview, std::string(kMenuEvent), node->id);
  }

  // The transparent comparator lets a label be looked up without building a new string.
  std::map<std::string, Shown, std::less<>> window_menus_;
  std::optional<Shown> app_menu_;
};

MenuGroup::MenuGroup(App& owner) : CommandGroup(owner, "menu") {
  command("new", &MenuGroup::new_menu);
  command("append", &MenuGroup::append);
  command("prepend", &MenuGroup::prepend);
  command("insert", &MenuGroup::insert);
  command("remove", &MenuGroup::remove);
  command("remove_at", &MenuGroup::remove_at);
  command("items", &MenuGroup::items);
  command("get", &MenuGroup::get);
  command("popup", &MenuGroup::popup);
  command("create_default", &MenuGroup::create_default);
  command("set_as_app_menu", &MenuGroup::set_as_app_menu);
  command("set_as_window_menu", &MenuGroup::set_as_window_menu);
  command("text", &MenuGroup::text);
  command("set_text", &MenuGroup::set_text);
  command("is_enabled", &MenuGroup::is_enabled);
  command("set_enabled", &MenuGroup::set_enabled);
  command("set_accelerator", &MenuGroup::set_accelerator);
  // These two names are registered so that a call gets the answer from unavailable instead of an
  // unknown-command error.
  add("set_as_windows_menu_for_nsapp", unavailable("set_as_windows_menu_for_nsapp"));
  add("set_as_help_menu_for_nsapp", unavailable("set_as_help_menu_for_nsapp"));
  command("is_checked", &MenuGroup::is_checked);
  command("set_checked", &MenuGroup::set_checked);
  command("set_icon", &MenuGroup::set_icon);
}

support::Result<std::optional<platform::Accelerator>> MenuGroup::accelerator_arg(const Invoke& call,
                                                                                 const json& value) {
  // Null means no accelerator, which differs from a text that fails to parse; that case is an
  // error naming the text.
  if (value.is_null()) return std::optional<platform::Accelerator>();
  if (!value.is_string()) return args::invalid(call, "`accelerator` must be a text or null");
  auto accelerator = parse_accelerator(value.get<std::string>());
  if (!accelerator) return support::error("invalid accelerator `" + value.get<std::string>() + "`");
  return accelerator;
}

// A description: {"kind": ..., "options": {...}}. Options by kind:
//   Menu       id, items
//   Submenu    id, text, enabled, items
//   MenuItem   id, text, enabled, accelerator
//   Check      id, text, enabled, accelerator, checked
//   Icon       id, text, enabled, accelerator, icon (an image's resource id)
//   Predefined item ("separator", "copy", ...), text
// Items are descriptions or the resource ids of existing items.
support::Result<std::shared_ptr<Node>> MenuGroup::build(App& app, const Invoke& call, const json& description) {
  // The table is checked first because every node built is added to it.
  if (!call.resources) return support::error("the calling page has no resource table");
  if (!description.is_object()) return args::invalid(call, "a menu item must be described by an object");
  const auto kind_text = description.at("kind").get<std::string>();
  // A copy, defaulting to an empty object when `options` is absent.
  const json options = description.value("options", json::object());
  if (!options.is_object()) return args::invalid(call, "`options` must be an object");
  auto node = std::make_shared<Node>();
  const auto kind =
      std::find_if(kKindNames.begin(), kKindNames.end(), [&](const auto& k) { return k.second == kind_text; });
  if (kind == kKindNames.end()) return support::error("unknown menu item kind `" + kind_text + "`");
  node->kind = kind->first;
  // The handle is assigned before the id so that a missing id can be derived from it, giving each
  // node a distinct default id.
  node->handle = next_handle++;
  node->id = options.value("id", "varenta-menu-item-" + std::to_string(node->handle));
  node->text = options.value("text", "");
  node->enabled = options.value("enabled", true);

  if (node->kind == Kind::Standard) {
    const auto name = options.at("item").get<std::string>();
    const auto info =
        std::find_if(kStandardItems.begin(), kStandardItems.end(), [&](const auto& s) { return s.name == name; });
    if (info == kStandardItems.end()) return support::error("unknown predefined menu item `" + name + "`");
    node->standard = info->item;
    // A Predefined item takes its label from the table unless the options give `text`. Its
    // shortcut always comes from the table, and an `accelerator` option is not read.
    if (!options.contains("text")) node->text = std::string(info->text);
    if (!info->accelerator.empty()) node->accelerator = parse_accelerator(info->accelerator);
  }
  if (node->kind == Kind::Item || node->kind == Kind::Check || node->kind == Kind::Icon) {
    auto accelerator = accelerator_arg(call, options.value("accelerator", json()));
    if (!accelerator) return accelerator.take_error();
    node->accelerator = *accelerator;
  }
  // Only Check nodes read `checked`; it defaults to false.
  if (node->kind == Kind::Check) node->checked = options.value("checked", false);
  if (node->kind == Kind::Icon) {
    auto icon = icon_arg(call, options.value("icon", json()));
    if (!icon) return icon.take_error();
    node->icon = *icon;
  }
  // Items are built recursively through items_arg, so nested descriptions become nodes of their
  // own.
  if (node->is_menu()) {
    auto items = items_arg(app, call, options.value("items", json::array()), *node);
    if (!items) return items.take_error();
    node->items = std::move(items).value();
  }
  // Every node built is registered, nested ones included, so the page can address any of them by
  // resource id.
  node->rid = call.resources->add(node);
  return node;
}

// The `items` argument: one item or a list, each a description or a resource id.
support::Result<std::vector<std::shared_ptr<Node>>> MenuGroup::items_arg(App& app, const Invoke& call, json list,
                                                                         const Node& into) {
  // A single item is accepted by wrapping it in a one-element list.
  if (!list.is_array()) list = json::array({list});
  std::vector<std::shared_ptr<Node>> items;
  for (const auto& value : list) {
    // An object is built as a new node; any other value must be the resource id of an existing
    // node.
    auto item = value.is_object() ? build(app, call, value) : node_arg(call, value, "items");
    if (!item) return item.take_error();
    // Only Submenu nodes may be nested; a Menu is a root only.
    if ((*item)->kind == Kind::Menu) return support::error("a menu cannot be an item; use a submenu");
    // Refuses an item that is the target menu or contains it. For example, inserting submenu A
    // into its own child B fails, since A contains B.
    if (item->get() == &into || (*item)->contains(&into)) return support::error("a menu cannot contain itself");
    items.push_back(std::move(item).value());
  }
  return items;
}

CommandResult MenuGroup::insert_at(App& app, const Invoke& call, std::optional<std::size_t> position) {
  auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
  if (!menu) return menu.take_error();
  auto items = items_arg(app, call, call.args.at("items"), **menu);
  if (!items) return items.take_error();
  auto& list = (*menu)->items;
  // The position was checked in insert, so the iterator stays inside the list.
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position.value_or(list.size())), items->begin(), items->end());
  return changed(app, **menu);
}

CommandResult MenuGroup::remove(App& app, const Invoke& call) {
  auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
  if (!menu) return menu.take_error();
  auto item = node_arg(call, call.args.at("item"), "item");
  if (!item) return item.take_error();
  auto& list = (*menu)->items;
  // Only the first occurrence is removed when the same node appears more than once.
  const auto it = std::find(list.begin(), list.end(), *item);
  if (it == list.end()) return support::error("the item is not in the menu");
  list.erase(it);
  return changed(app, **menu);
}

CommandResult MenuGroup::remove_at(App& app, const Invoke& call) {
  auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
  if (!menu) return menu.take_error();
  auto position = args::integer(call, "position", 0, UINT32_MAX);
  if (!position) return position.take_error();
  auto& list = (*menu)->items;
  // A position past the end is not an error; the answer is null.
  if (static_cast<std::uint64_t>(*position) >= list.size()) return json(nullptr);
  auto item = list[static_cast<std::size_t>(*position)];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*position));
  if (auto done = changed(app, **menu); !done) return done;
  // The removed node is described again, so the page keeps an id for it after removal.
  return describe(call, item);
}

CommandResult MenuGroup::popup(App& app, const Invoke& call) {
  auto menu = node_of(call, {Kind::Menu, Kind::Submenu});
  if (!menu) return menu.take_error();
  auto window = app.get_window(call.args.value("window", call.window_label));
  if (!window) return support::error("window not found");
  std::optional<platform::LogicalPosition> position;
  if (const auto at = call.args.value("at", json()); !at.is_null()) {
    // 1 << 24 is 16777216; each coordinate must be finite and within that distance of zero.
    constexpr double kLimit = 1 << 24;  // far past any screen
    auto x = args::finite(call, at.at("x"), "x", -kLimit, kLimit);
    if (!x) return x.take_error();
    auto y = args::finite(call, at.at("y"), "y", -kLimit, kLimit);
    if (!y) return y.take_error();
    position = platform::LogicalPosition{*x, *y};
  }
  // Captured by value, so the popup keeps its root alive and reports to the calling page. It is
  // not recorded among the shown bars.
  Shown shown{*menu, call.webview_label};
  auto done = window->popup_menu(entries_of(**menu), position,
                                 [this, &app, shown](std::uint64_t handle) { activated(app, shown, handle); });
  if (!done) return done.take_error();
  return json(nullptr);
}

// The usual menu bar of a desktop application here: File, Edit and Window.
CommandResult MenuGroup::create_default(App& app, const Invoke& call) {
  // Helpers that write descriptions in the same form a page sends to "new".
  const auto standard = [](std::string_view item) {
    return json{{"kind", "Predefined"}, {"options", {{"item", item}}}};
  };
  const auto submenu = [](std::string_view text, json items) {
    return json{{"kind", "Submenu"}, {"options", {{"text", text}, {"items", std::move(items)}}}};
  };
  const json description{
      {"kind", "Menu"},
      {"options",
       {{"items", json::array({submenu("File", {standard("close_window"), standard("separator"), standard("quit")}),
                               submenu("Edit", {standard("undo"), standard("redo"), standard("separator"),
                                                standard("cut"), standard("copy"), standard("paste"),
                                                standard("separator"), standard("select_all")}),
                               submenu("Window", {standard("minimize"), standard("maximize")})})}}}};
  // Goes through build like any page description, so every node of the default menu is checked and
  // registered the same way.
  auto menu = build(app, call, description);
  if (!menu) return menu.take_error();
  return describe(call, *menu);
}

}  // namespace

std::unique_ptr<Plugin> make_menu_group(App& owner) { return std::make_unique<MenuGroup>(owner); }

}  // namespace shell
