#include "plugins/window_state/window_state_plugin.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/system.hpp"
#include "plugins/window_state/state_file.hpp"
#include "plugins/window_state/window_record.hpp"
#include "shell/plugin_host.hpp"
#include "support/json_input.hpp"

namespace plugins::window_state {
namespace {

using support::Result;

// The place and size a restore asked for that the window has not reported yet.
struct Arrival {
  std::optional<platform::PhysicalPosition> position;
  std::optional<platform::PhysicalSize> size;
};

// The record table and the restore guard. The commands' tasks share them with the plugin.
// Lock order: the guard before the table's lock. The arrivals' lock is taken alone.
//
// The guard covers the move and resize events that the restore's calls cause while it
// runs. A window system that carries the calls out later (GTK: on the loop thread, then the
// window manager) reports them after the guard is released, so a restore also notes the
// place and size it asks for: the next move event and the next resize event of the window
// are taken against them, and one that reports what the restore asked for is the restore's
// own and dropped as a guarded one is.
struct State {
  std::mutex restore_guard;
  std::mutex table_mutex;
  RecordTable table;
  std::mutex arrivals_mutex;
  std::map<std::string, Arrival, std::less<>> arrivals;
};

bool has(std::uint32_t flags, StateFlags flag) { return (flags & flag) != 0; }

std::optional<std::filesystem::path> state_file_path(const shell::PluginHost& app, const Settings& settings) {
  auto roaming = platform::roaming_data_dir();
  if (!roaming) return std::nullopt;
  return *roaming / app.config().identifier / settings.file_name;
}

// The window's yes-or-no states that a record keeps, in the order they are asked.
struct StateQuery {
  StateFlags flag;
  Result<bool> (platform::Window::*ask)() const;
  bool WindowRecord::*field;
};
constexpr std::array kStateQueries{
    StateQuery{kMaximized, &platform::Window::is_maximized, &WindowRecord::maximized},
    StateQuery{kFullscreen, &platform::Window::is_fullscreen, &WindowRecord::fullscreen},
    StateQuery{kDecorations, &platform::Window::is_decorated, &WindowRecord::decorated},
    StateQuery{kVisible, &platform::Window::is_visible, &WindowRecord::visible},
};

// Asks the window each state that `flags` names and writes it to the record. The first
// failing query ends it; the fields written before it stay written.
Result<void> read_states(WindowRecord& record, const platform::Window& window, std::uint32_t flags) {
  for (const StateQuery& query : kStateQueries) {
    if (!has(flags, query.flag)) continue;
    auto answer = (window.*query.ask)();
    if (!answer) return answer.take_error();
    record.*query.field = *answer;
  }
  return {};
}

// Brings the record up to date with the window. The first failing query ends it; the
// fields written before it stay written. Position and size are kept while the window is
// minimized or maximized, and a zero size is never stored.
Result<void> refresh(WindowRecord& record, const platform::Window& window, std::uint32_t flags) {
  const bool geometry = has(flags, kSize) || has(flags, kPosition);
  bool maximized = false;
  bool minimized = false;
  if (geometry || has(flags, kMaximized)) {
    auto answer = window.is_maximized();
    if (!answer) return answer.take_error();
    maximized = *answer;
  }
  if (geometry) {
    auto answer = window.is_minimized();
    if (!answer) return answer.take_error();
    minimized = *answer;
  }
  // The maximized state is known by now.
  if (has(flags, kMaximized)) record.maximized = maximized;
  if (auto read = read_states(record, window, flags & ~std::uint32_t{kMaximized}); !read) return read;
  const bool normal = !minimized && !maximized;
  if (has(flags, kSize) && normal) {
    auto size = window.inner_size();
    if (!size) return size.take_error();
    if (size->width > 0 && size->height > 0) {
      record.width = size->width;
      record.height = size->height;
    }
  }
  if (has(flags, kPosition) && normal) {
    auto position = window.outer_position();
    if (!position) return position.take_error();
    record.x = position->x;
    record.y = position->y;
  }
  return {};
}

// A record of what the window is now, for a window the table knows nothing about.
Result<WindowRecord> capture(const platform::Window& window, std::uint32_t flags) {
  WindowRecord record;
  if (has(flags, kSize)) {
    auto size = window.inner_size();
    if (!size) return size.take_error();
    record.width = size->width;
    record.height = size->height;
  }
  if (has(flags, kPosition)) {
    auto position = window.outer_position();
    if (!position) return position.take_error();
    record.x = position->x;
    record.y = position->y;
  }
  if (auto read = read_states(record, window, flags); !read) return read.take_error();
  return record;
}

// Notes where the restore is about to put the window.
void expect_arrival(State& state, const platform::Window& window, std::optional<platform::PhysicalPosition> position,
                    std::optional<platform::PhysicalSize> size) {
  std::lock_guard lock(state.arrivals_mutex);
  auto& arrival = state.arrivals[window.label()];
  if (position) arrival.position = position;
  if (size) arrival.size = size;
}

// Whether a move or resize event reports the arrival that a restore asked for. The event
// takes the noted place (or size) away either way: one that reports another is someone
// else's, and a window that was already there, or hidden, reports nothing to wait for.
bool restore_arrived(State& state, const std::string& label, const platform::WindowEvent& event) {
  std::lock_guard lock(state.arrivals_mutex);
  auto it = state.arrivals.find(label);
  if (it == state.arrivals.end()) return false;
  auto& arrival = it->second;
  bool arrived = false;
  if (event.kind == platform::WindowEventKind::Moved) {
    arrived = arrival.position == event.position;
    arrival.position.reset();
  } else if (event.kind == platform::WindowEventKind::Resized) {
    arrived = arrival.size == event.size;
    arrival.size.reset();
  }
  if (!arrival.position && !arrival.size) state.arrivals.erase(it);
  return arrived;
}

// Applies the window's saved record, or records the window's present state when there is
// none. The first failing call ends the restore; what was applied before it stays.
Result<void> restore(State& state, const shell::PluginHost& app, platform::Window& window, std::uint32_t flags) {
  std::lock_guard guard(state.restore_guard);
  std::lock_guard lock(state.table_mutex);

  bool show = true;
  auto it = state.table.find(window.label());
  if (it != state.table.end() && it->second != kDefaultRecord) {
    const WindowRecord& record = it->second;
    if (has(flags, kDecorations)) {
      if (auto done = window.set_decorations(record.decorated); !done) return done;
    }
    if (has(flags, kPosition) && corner_on_any_monitor(record, app.available_monitors())) {
      // A maximized window goes back to where it was before it was maximized, so that
      // leaving the maximized state returns it there.
      const platform::PhysicalPosition position = record.maximized
                                                      ? platform::PhysicalPosition{record.prev_x, record.prev_y}
                                                      : platform::PhysicalPosition{record.x, record.y};
      expect_arrival(state, window, position, std::nullopt);
      if (auto done = window.set_outer_position(position); !done) return done;
    }
    if (has(flags, kSize)) {
      expect_arrival(state, window, std::nullopt, platform::PhysicalSize{record.width, record.height});
      if (auto done = window.set_inner_size({record.width, record.height}); !done) return done;
    }
    if (has(flags, kMaximized) && record.maximized) {
      if (auto done = window.maximize(); !done) return done;
    }
    if (has(flags, kFullscreen)) {
      if (auto done = window.set_fullscreen(record.fullscreen); !done) return done;
    }
    show = record.visible;
  } else {
    auto captured = capture(window, flags);
    if (!captured) return captured.take_error();
    state.table.insert_or_assign(window.label(), *captured);
  }

  if (has(flags, kVisible) && show) {
    if (auto done = window.show(); !done) return done;
    if (auto done = window.set_focus(); !done) return done;
  }
  return {};
}

// Refreshes the records of the open windows and writes the whole table to the file.
// Nothing is written when a refresh fails.
Result<void> save(State& state, const shell::PluginHost& app, const Settings& settings, std::uint32_t flags) {
  const auto path = state_file_path(app, settings);
  if (!path) return support::error("the roaming application-data folder cannot be resolved");

  std::lock_guard lock(state.table_mutex);
  for (const auto& label : app.window_labels()) {
    auto it = state.table.find(label);
    if (it == state.table.end()) continue;
    auto window = app.get_window(label);
    if (!window) continue;
    if (auto done = refresh(it->second, *window, flags); !done) return done;
  }
  return store_state_file(*path, state.table);
}

// Move and resize events are dropped while a restore runs. The guard is only tried, and
// released at once.
bool restore_running(State& state) {
  if (!state.restore_guard.try_lock()) return true;
  state.restore_guard.unlock();
  return false;
}

// A failed query counts as false.
bool answered_true(const Result<bool>& answer) { return answer.ok() && *answer; }

// The optional "flags" argument: an unsigned 32-bit number of the six known bits.
Result<std::uint32_t> flags_argument(const shell::Invoke& call, std::uint32_t fallback) {
  const auto it = call.args.find("flags");
  if (it == call.args.end() || it->is_null()) return fallback;
  const auto invalid =
      support::error("the argument `flags` of `" + call.command + "` must be an unsigned 32-bit integer");
  const auto value = it->is_number_integer() ? support::json_input::integer<std::uint32_t>(*it) : std::nullopt;
  if (!value) return invalid;
  if (*value > kAllFlags) return support::error("Invalid state flags bits: " + std::to_string(*value));
  return *value;
}

Result<std::string> label_argument(const shell::Invoke& call) {
  const auto it = call.args.find("label");
  if (it == call.args.end()) return support::error("`" + call.command + "` needs the argument `label`");
  if (!it->is_string()) return support::error("the argument `label` of `" + call.command + "` must be text");
  return it->get<std::string>();
}

void answer(const shell::Invoke& call, const Result<void>& result) {
  if (result) {
    call.resolve(nullptr);
  } else {
    call.reject(result.error());
  }
}

class WindowStatePlugin final : public shell::Plugin {
 public:
  explicit WindowStatePlugin(Settings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "window-state"; }
  const Settings& settings() const { return settings_; }

  // The restore shows and focuses each new window, unless its saved state says hidden.
  bool shows_new_windows() const override { return (settings_.state_flags & kVisible) != 0; }

  Result<void> initialize(shell::PluginHost& app) override {
    if (const auto path = state_file_path(app, settings_)) state_->table = load_state_file(*path);
    return {};
  }

  void on_window_created(shell::PluginHost& app, platform::Window& window) override {
    (void)restore(*state_, app, window, settings_.state_flags);
    std::lock_guard lock(state_->table_mutex);
    state_->table.try_emplace(window.label(), kDefaultRecord);
  }

  void on_window_event(shell::PluginHost&, platform::Window& window, const platform::WindowEvent& event) override {
    const std::uint32_t flags = settings_.state_flags;
    switch (event.kind) {
      case platform::WindowEventKind::Moved: {
        if (!has(flags, kPosition) || restore_arrived(*state_, window.label(), event) || restore_running(*state_)) {
          return;
        }
        if (answered_true(window.is_minimized())) return;
        std::lock_guard lock(state_->table_mutex);
        if (auto it = state_->table.find(window.label()); it != state_->table.end()) {
          it->second.prev_x = it->second.x;
          it->second.prev_y = it->second.y;
          it->second.x = event.position.x;
          it->second.y = event.position.y;
        }
        return;
      }
      case platform::WindowEventKind::Resized: {
        if (!has(flags, kSize) || restore_arrived(*state_, window.label(), event) || restore_running(*state_)) return;
        if (answered_true(window.is_maximized()) || answered_true(window.is_minimized())) return;
        std::lock_guard lock(state_->table_mutex);
        if (auto it = state_->table.find(window.label()); it != state_->table.end()) {
          it->second.width = event.size.width;
          it->second.height = event.size.height;
        }
        return;
      }
      case platform::WindowEventKind::CloseRequested: {
        // The window is gone by the exit save: this refresh is what the file gets for it.
        std::lock_guard lock(state_->table_mutex);
        if (auto it = state_->table.find(window.label()); it != state_->table.end()) {
          (void)refresh(it->second, window, flags);
        }
        return;
      }
      default:
        return;
    }
  }

  void on_run_event(shell::PluginHost& app, const shell::RunEvent& event) override {
    if (event.kind == shell::RunEventKind::Exit) (void)save(*state_, app, settings_, settings_.state_flags);
  }

  bool has_command(std::string_view command) const override {
    return command == "save_window_state" || command == "restore_state" || command == "filename";
  }

  void invoke(shell::PluginHost& app, shell::Invoke invoked) override {
    if (invoked.command == "filename") {
      invoked.resolve(settings_.file_name);
      return;
    }
    app.spawn(std::move(invoked), [&app, state = state_, settings = settings_](const shell::Invoke& call) {
      if (call.command == "save_window_state") {
        auto flags = flags_argument(call, settings.state_flags);
        if (!flags) return answer(call, flags.take_error());
        return answer(call, save(*state, app, settings, *flags));
      }
      auto label = label_argument(call);
      if (!label) return answer(call, label.take_error());
      auto flags = flags_argument(call, settings.state_flags);
      if (!flags) return answer(call, flags.take_error());
      auto window = app.get_window(*label);
      if (!window) return answer(call, support::error("Couldn't find window with label: " + *label));
      answer(call, restore(*state, app, *window, *flags));
    });
  }

 private:
  Settings settings_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<shell::Plugin> Builder::build() { return std::make_unique<WindowStatePlugin>(settings_); }

const Settings* settings_of(const shell::Plugin& plugin) {
  auto* p = dynamic_cast<const WindowStatePlugin*>(&plugin);
  return p ? &p->settings() : nullptr;
}

}  // namespace plugins::window_state
