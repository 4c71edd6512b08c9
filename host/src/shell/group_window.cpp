// The window and web-view groups: the granted commands read window and web-view state;
// two toggle the maximized state and the developer tools. A command names its window or
// web view by "label", the caller's own when absent.
#include <string>

#include "shell/app.hpp"
#include "shell/command_group.hpp"
#include "shell/page_scripts.hpp"

namespace shell {
namespace {

using nlohmann::json;

// These overloads fix the JSON shapes of positions, sizes and monitors that the window commands
// answer with.
json to_json(platform::PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(platform::PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json to_json(const platform::Monitor& m) {
  return {{"name", m.name},
          {"position", to_json(m.position)},
          {"size", to_json(m.size)},
          {"workArea", {{"position", to_json(m.work_position)}, {"size", to_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}
// An absent monitor is answered as null, not as an error.
json to_json(const std::optional<platform::Monitor>& m) { return m ? to_json(*m) : json(nullptr); }

// Turns a backend result into an answer: a failure becomes the rejection, and a value goes through
// the matching to_json.
template <class T>
CommandResult answer(support::Result<T> result) {
  if (!result) return result.take_error();
  return json(to_json(*result));
}
// Boolean results are sent as they are, since there is no to_json for bool; for Result<bool> this
// non-template overload is chosen over the template.
CommandResult answer(support::Result<bool> result) {
  if (!result) return result.take_error();
  return json(*result);
}

// value() falls back to the caller's window label only when "label" is missing; a label that is
// present but not a string throws a JSON exception, which is reported as invalid args.
std::string label_arg(const Invoke& call) { return call.args.value("label", call.window_label); }

// The configured entry of a window: the capabilities no granted command changes.
const config::WindowConfig* entry_of(App& app, const std::string& label) {
  // The first entry with the label wins; a window with no configured entry gives nullptr.
  for (const auto& entry : app.config().app.windows) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

using WindowQuery = std::function<CommandResult(App&, platform::Window&)>;

CommandHandler on_window(WindowQuery query) {
  // Each window command first looks its window up by label; an unknown label rejects with "window
  // not found" before the query runs.
  return [query = std::move(query)](App& app, const Invoke& call) -> CommandResult {
    const std::string label = label_arg(call);
    auto window = app.get_window(label);
    if (!window) return support::error("window not found");
    return query(app, *window);
  };
}

CommandHandler capability(bool config::WindowConfig::*field) {
  return on_window([field](App& app, platform::Window& window) -> CommandResult {
    // A window with no configured entry reports the capability as present; otherwise the
    // configured flag is read through the member pointer, e.g. &config::WindowConfig::closable.
    const auto* entry = entry_of(app, window.label());
    return json(entry == nullptr || entry->*field);
  });
}

bool contains(const platform::Monitor& m, std::int64_t x, std::int64_t y) {
  // The bounds are half-open and widened to 64 bits before the size is added: a monitor at x 1920
  // with width 1920 holds x 1920 through 3839, and x 3840 falls outside it.
  return x >= m.position.x && y >= m.position.y && x < m.position.x + std::int64_t{m.size.width} &&
         y < m.position.y + std::int64_t{m.size.height};
}

using WebViewQuery = std::function<CommandResult(platform::WebView&)>;

CommandHandler on_webview(WebViewQuery query) {
  return [query = std::move(query)](App& app, const Invoke& call) -> CommandResult {
    // Unlike on_window, the default here is the caller's web-view label, which is then looked up
    // as a window; a window without a web view rejects like a missing one.
    auto window = app.get_window(call.args.value("label", call.webview_label));
    platform::WebView* webview = window ? window->webview() : nullptr;
    if (webview == nullptr) return support::error("webview not found");
    return query(*webview);
  };
}

}  // namespace

// Declared outside the anonymous namespace so other files can register it; its handler rejects
// every call and names the command.
CommandHandler unavailable(std::string command) {
  return [command = std::move(command)](App&, const Invoke&) -> CommandResult {
    return support::error(command + " is not available on this platform");
  };
}

std::unique_ptr<Plugin> make_window_group(App& owner) {
  using W = platform::Window;
  auto group =
      std::make_unique<CommandGroup>(owner, "window", std::vector<std::string>{std::string(scripts::drag_region)});
  group->add("get_all_windows", [](App& app, const Invoke&) -> CommandResult { return json(app.window_labels()); })
      .add("scale_factor", on_window([](App&, W& w) -> CommandResult { return json(w.scale_factor()); }))
      .add("inner_position", on_window([](App&, W& w) { return answer(w.inner_position()); }))
      .add("outer_position", on_window([](App&, W& w) { return answer(w.outer_position()); }))
      .add("inner_size", on_window([](App&, W& w) { return answer(w.inner_size()); }))
      .add("outer_size", on_window([](App&, W& w) { return answer(w.outer_size()); }))
      .add("is_fullscreen", on_window([](App&, W& w) { return answer(w.is_fullscreen()); }))
      .add("is_minimized", on_window([](App&, W& w) { return answer(w.is_minimized()); }))
      .add("is_maximized", on_window([](App&, W& w) { return answer(w.is_maximized()); }))
      .add("is_focused", on_window([](App&, W& w) { return answer(w.is_focused()); }))
      .add("is_decorated", on_window([](App&, W& w) { return answer(w.is_decorated()); }))
      .add("is_resizable", on_window([](App&, W& w) { return answer(w.is_resizable()); }))
      .add("is_maximizable", capability(&config::WindowConfig::maximizable))
      .add("is_minimizable", capability(&config::WindowConfig::minimizable))
      .add("is_closable", capability(&config::WindowConfig::closable))
      .add("is_visible", on_window([](App&, W& w) { return answer(w.is_visible()); }))
      // No granted command disables a window.
      .add("is_enabled", on_window([](App&, W&) -> CommandResult { return json(true); }))
      .add("title", on_window([](App&, W& w) -> CommandResult { return json(w.title()); }))
      .add("current_monitor", on_window([](App&, W& w) -> CommandResult { return to_json(w.current_monitor()); }))
      .add("primary_monitor",
           [](App& app, const Invoke&) -> CommandResult { return to_json(app.backend().primary_monitor()); })
      .add("monitor_from_point",
           [](App& app, const Invoke& call) -> CommandResult {
             const auto x = integer_arg<std::int64_t>(call, "x");
             const auto y = integer_arg<std::int64_t>(call, "y");
             // The first monitor, in the order available_monitors gives, that contains the point
             // wins; a point outside all of them is answered with null, not an error.
             for (const auto& monitor : app.available_monitors()) {
               if (contains(monitor, x, y)) return to_json(monitor);
             }
             return json(nullptr);
           })
      .add("available_monitors",
           [](App& app, const Invoke&) -> CommandResult {
             // The answer starts as an empty array, so having no monitors answers [] rather than
             // null.
             json monitors = json::array();
             for (const auto& monitor : app.available_monitors()) monitors.push_back(to_json(monitor));
             return monitors;
           })
      .add("cursor_position",
           [](App& app, const Invoke&) -> CommandResult {
             const auto position = app.backend().cursor_position();
             // The backend may report no cursor position, which becomes a rejection.
             if (!position) return support::error("the cursor position is not available");
             return to_json(*position);
           })
      .add("theme", on_window([](App&, W& w) -> CommandResult {
             // Any theme other than Dark is reported as "light".
             return json(w.theme() == platform::Theme::Dark ? "dark" : "light");
           }))
      .add("is_always_on_top", on_window([](App&, W& w) { return answer(w.is_always_on_top()); }))
      .add("activity_name", unavailable("activity_name"))
      .add("scene_identifier", unavailable("scene_identifier"))
      .add("internal_toggle_maximize", on_window([](App& app, W& w) -> CommandResult {
             const auto* entry = entry_of(app, w.label());
             // A window that is not resizable, or whose configured entry forbids maximizing, is
             // left unchanged and the call still resolves null; only failing backend calls reject.
             auto resizable = w.is_resizable();
             if (!resizable) return resizable.take_error();
             if (!*resizable || (entry != nullptr && !entry->maximizable)) return json(nullptr);
             auto maximized = w.is_maximized();
             if (!maximized) return maximized.take_error();
             // A maximized window is unmaximized; any other is maximized.
             auto done = *maximized ? w.unmaximize() : w.maximize();
             if (!done) return done.take_error();
             return json(nullptr);
           }));
  return group;
}

std::unique_ptr<Plugin> make_webview_group(App& owner) {
  using V = platform::WebView;
  auto group =
      std::make_unique<CommandGroup>(owner, "webview", std::vector<std::string>{std::string(scripts::devtools_key)});
  group
      ->add("get_all_webviews",
            [](App& app, const Invoke&) -> CommandResult {
              json webviews = json::array();
              for (const auto& label : app.window_labels()) {
                auto window = app.get_window(label);
                // Windows without a web view are skipped; each entry pairs the window's label with
                // its web view's own label.
                if (window && window->webview() != nullptr) {
                  webviews.push_back({{"windowLabel", label}, {"label", window->webview()->label()}});
                }
              }
              return webviews;
            })
      .add("webview_position", on_webview([](V& v) -> CommandResult { return to_json(v.position()); }))
      .add("webview_size", on_webview([](V& v) -> CommandResult { return to_json(v.size()); }))
      .add("internal_toggle_devtools", on_webview([](V& v) -> CommandResult {
             // Flips the developer tools from their current state; the call answers null either
             // way.
             if (v.is_devtools_open()) {
               v.close_devtools();
             } else {
               v.open_devtools();
             }
             return json(nullptr);
           }));
  return group;
}

}  // namespace shell
