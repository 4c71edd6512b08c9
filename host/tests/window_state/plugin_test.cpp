// The plugin inside a running shell on the fake backend: a test writes the state file,
// runs the shell until `main` is closed, scripts what the user does in between, and reads
// the file the exit wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "platform/fake/fake_backend.hpp"
#include "platform/inner_size.hpp"
#include "plugins/window_state/state_file.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "shell/app.hpp"
#include "startup/create_context.hpp"

namespace plugins::window_state {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::WindowEvent;
using platform::WindowEventKind;
using platform::fake::FakeWindow;

// A 1920 x 1080 monitor at (x, y) whose work area starts at the same point and is 40 pixels
// shorter; monitor(1920, 0) is a second screen directly right of monitor(0, 0).
platform::Monitor monitor(std::int32_t x, std::int32_t y) {
  return platform::Monitor{
      .name = "m", .position = {x, y}, .size = {1920, 1080}, .work_position = {x, y}, .work_size = {1920, 1040}};
}

// Events as the backend reports a move or a resize: only the position or only the size is filled,
// and the other member stays default.
WindowEvent moved(std::int32_t x, std::int32_t y) { return {WindowEventKind::Moved, {x, y}, {}, false}; }
WindowEvent resized(std::uint32_t w, std::uint32_t h) { return {WindowEventKind::Resized, {}, {w, h}, false}; }

// The setters called on a window, in order. The shell creates the window hidden and leaves
// showing it to the plugin, so every one of them is the plugin's.
std::vector<std::string> setters(const FakeWindow& window) {
  std::vector<std::string> out;
  // calls() also lists getters and state queries such as is_visible, so only names starting with
  // set_, plus show and maximize, are kept.
  for (const auto& call : window.calls()) {
    if (call.starts_with("set_") || call == "show" || call == "maximize") out.push_back(call);
  }
  return out;
}

// What a command answered: ok and value when the resolver was resolved, error text when it was
// rejected.
struct Answer {
  bool ok = false;
  json value;
  std::string error;
  bool at_once = false;  // answered before the dispatch returned
};

// Bridges the shell's resolver callbacks to a std::promise, so the test thread can wait for the
// answer whichever thread gives it.
class PromiseResolver final : public shell::Resolver {
 public:
  void resolve(nlohmann::ordered_json value) override { promise_.set_value({true, json(value), {}}); }
  void reject(std::string message) override { promise_.set_value({false, nullptr, std::move(message)}); }
  std::future<Answer> future() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

// Calls a command of the plugin as the bridge would, and waits for its answer.
Answer call(shell::App& app, const std::string& command, json args = json::object()) {
  // A command may answer after dispatch has returned, so the resolver is shared with the Invoke
  // rather than owned by this frame.
  auto resolver = std::make_shared<PromiseResolver>();
  auto answer = resolver->future();
  // The full name joins plugin and command, e.g. "plugin:window-state|filename". Both labels are
  // main, the window that run() creates.
  app.dispatch(shell::Invoke{.full_name = "plugin:window-state|" + command,
                             .plugin = "window-state",
                             .command = command,
                             .args = std::move(args),
                             .window_label = "main",
                             .webview_label = "main",
                             .resolver = resolver});
  // A zero wait only polls: it is ready when the command answered before dispatch returned, as
  // AnswersTheCommands expects of filename.
  const bool at_once = answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // After 10 seconds a command that never answers yields the error "no answer", instead of
  // blocking the loop thread for good.
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, nullptr, "no answer"};
  Answer got = answer.get();
  got.at_once = at_once;
  return got;
}

// Each test gets its own temporary root with XDG_CONFIG_HOME and XDG_DATA_HOME pointing inside it.
// The plugin then reads and writes its state file under root_/config.
class WindowStatePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "window-state-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence the writable data() buffer; it returns null when
    // no folder could be made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }

  // Where the state file is expected under XDG_CONFIG_HOME: the application's folder below config,
  // holding the name the filename command answers.
  fs::path state_path() const { return root_ / "config" / "com.varentaread.desktop" / ".window-state.json"; }
  void write_state(const RecordTable& table) { ASSERT_TRUE(store_state_file(state_path(), table)); }
  // Writes the bytes as given, so tests can place text the formatter never produces, such as a
  // rejected record.
  void write_state_text(const std::string& text) {
    fs::create_directories(state_path().parent_path());
    std::ofstream(state_path(), std::ios::binary) << text;
  }
  std::string state_text() const {
    std::ifstream in(state_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A file that does not parse becomes a table holding only "unreadable". at("main") then throws
  // and a table comparison fails, rather than passing on an empty table.
  RecordTable saved() const { return parse_state_file(state_text()).value_or(RecordTable{{"unreadable", {}}}); }

  // Runs the shell with the window-state plugin; `script` runs on the loop thread once
  // `main` has been created (and restored). Then the user closes `main`, unless the
  // script did, and the run ends.
  void run(const std::function<void(shell::App&, FakeWindow&)>& script,
           std::vector<platform::Monitor> monitors = {monitor(0, 0)}) {
    // Each run builds a new backend and app, so a test may call run twice and the second run sees
    // only what the first left in the file.
    auto backend = std::make_unique<platform::fake::FakeBackend>(platform::fake::FakeConfig{.monitors = monitors});
    auto* fake = backend.get();
    fake_ = fake;
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(Builder().with_state_flags(kAllFlags).build());
    shell::App app(startup::create_context({}), std::move(plugins), std::move(backend), nullptr);
    fake->on_ready([&] {
      FakeWindow* window = fake->window("main");
      ASSERT_NE(window, nullptr);
      script(app, *window);
      // If the script did not destroy main, a close request acts as the user closing it; that
      // close writes the file that tests read after run returns.
      if (!window->destroyed()) window->emit({WindowEventKind::CloseRequested, {}, {}, false});
    });
    EXPECT_EQ(app.run(), 0);
  }

  fs::path root_;
  platform::fake::FakeBackend* fake_ = nullptr;  // during run()
};

// Fields in order width, height, x, y, prev_x, prev_y, maximized, visible, decorated, fullscreen:
// a 1200 x 800 window at (100, 50) with earlier place (7, 8), shown, decorated, neither maximized
// nor fullscreen.
constexpr WindowRecord kSaved{1200, 800, 100, 50, 7, 8, false, true, true, false};

TEST_F(WindowStatePlugin, FirstRunCapturesShowsAndWritesTheFileAtExit) {
  platform::fake::FakeWindowState created;
  run([&](shell::App&, FakeWindow& window) {
    created = window.state();
    EXPECT_EQ(setters(window), (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_FALSE(fs::exists(state_path()));
  });
  // 1600 x 1000 is the size main is created with. The record takes it with the created position,
  // and prev_x, prev_y stay 0.
  EXPECT_EQ(created.inner_size, (platform::PhysicalSize{1600, 1000}));
  EXPECT_TRUE(created.visible && created.focused);
  const auto pos = created.outer_position;
  EXPECT_EQ(saved(), (RecordTable{{"main", WindowRecord{1600, 1000, pos.x, pos.y, 0, 0, false, true, true, false}}}));
}

// Across these tests set_decorations and set_fullscreen are called whatever the record holds, and
// maximize only for a maximized record. show and set_focus come last.
TEST_F(WindowStatePlugin, AppliesTheSavedRecordInOrder) {
  const WindowRecord other{640, 480, -5, -6, 1, 2, true, false, false, true};
  write_state({{"main", WindowRecord{1200, 800, 100, 50, 7, 8, false, true, false, true}}, {"other", other}});
  run([&](shell::App&, FakeWindow& window) {
    EXPECT_EQ(setters(window), (std::vector<std::string>{"set_decorations", "set_outer_position", "set_inner_size",
                                                         "set_fullscreen", "show", "set_focus"}));
    const auto state = window.state();
    EXPECT_EQ(state.outer_position, (platform::PhysicalPosition{100, 50}));
    EXPECT_EQ(state.inner_size, (platform::PhysicalSize{1200, 800}));
    EXPECT_FALSE(state.decorated);
    EXPECT_TRUE(state.fullscreen);
    EXPECT_FALSE(state.maximized);
  });
  // The record of a window that is not open comes back unchanged.
  EXPECT_EQ(saved().at("other"), other);
}

TEST_F(WindowStatePlugin, KeepsTheCreatedPositionWhenTheMonitorIsGone) {
  // Saved maximized on a monitor right of the primary one.
  const WindowRecord record{1200, 800, 1920, 0, 2400, 50, true, true, false, false};
  write_state({{"main", record}});
  run(
      [&](shell::App&, FakeWindow& window) {
        EXPECT_EQ(setters(window), (std::vector<std::string>{"set_decorations", "set_outer_position", "set_inner_size",
                                                             "maximize", "set_fullscreen", "show", "set_focus"}));
        // For a maximized record the position applied is prev_x, prev_y (2400, 50), not x, y
        // (1920, 0).
        EXPECT_EQ(window.state().outer_position, (platform::PhysicalPosition{2400, 50}));
      },
      {monitor(0, 0), monitor(1920, 0)});

  // The second run has only the primary monitor, and the saved place lies wholly off it.
  // set_outer_position is left out, so the created position stays, while size and maximize still
  // apply.
  write_state({{"main", record}});
  run(
      [&](shell::App&, FakeWindow& window) {
        EXPECT_EQ(setters(window), (std::vector<std::string>{"set_decorations", "set_inner_size", "maximize",
                                                             "set_fullscreen", "show", "set_focus"}));
        EXPECT_EQ(window.state().inner_size, (platform::PhysicalSize{1200, 800}));
        EXPECT_TRUE(window.state().maximized);
      },
      {monitor(0, 0)});
}

// A record equal to kDefaultRecord counts as no record, and so does a file rejected for its
// two-value array. Either way only show and set_focus run, and the exit writes the created width
// of 1600.
TEST_F(WindowStatePlugin, TreatsADefaultRecordOrARejectedFileAsNone) {
  for (const std::string& text : {format_state_file({{"main", kDefaultRecord}}), std::string(R"({"main": [1, 2]})")}) {
    write_state_text(text);
    run([&](shell::App&, FakeWindow& window) {
      EXPECT_EQ(setters(window), (std::vector<std::string>{"show", "set_focus"})) << text;
    });
    EXPECT_EQ(saved().at("main").width, 1600U) << text;
  }
}

TEST_F(WindowStatePlugin, NeitherShowsNorFocusesAHiddenRecord) {
  WindowRecord hidden = kSaved;
  hidden.visible = false;
  write_state({{"main", hidden}});
  run([&](shell::App&, FakeWindow& window) {
    const auto all = setters(window);
    EXPECT_EQ(std::count(all.begin(), all.end(), "show"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "set_focus"), 0);
  });
}

TEST_F(WindowStatePlugin, FollowsMovesAndResizesAndRefreshesAtClose) {
  write_state({{"main", kSaved}});
  run([&](shell::App&, FakeWindow& window) {
    // Events on a normal window are recorded. prev_x, prev_y take the place held before the move,
    // (100, 50), and width, height take 1280 x 720.
    window.emit(moved(300, 200));
    window.emit(resized(1280, 720));
    // The close refresh reads the window itself: make it disagree with the events.
    auto state = window.state();
    state.outer_position = {310, 210};
    state.inner_size = {1290, 730};
    state.decorated = false;
    // These changes come with no events, so only the refresh at close can carry 310, 210, 1290 x
    // 730 and decorated false into the file; prev stays (100, 50).
    window.set_state(state);
  });
  EXPECT_EQ(saved().at("main"), (WindowRecord{1290, 730, 310, 210, 100, 50, false, true, false, false}));
}

TEST_F(WindowStatePlugin, MaximizedWindowComesBackToItsEarlierPlaceAndSize) {
  run([&](shell::App&, FakeWindow& window) {
    // No file exists, so the move sets x, y to (300, 200) and the resize sets 1280 x 720.
    window.emit(moved(300, 200));
    window.emit(resized(1280, 720));
    // The user maximizes: the window manager moves and resizes the window.
    auto state = window.state();
    state.outer_position = {300, 200};
    state.inner_size = {1280, 720};
    window.set_state(state);
    state.maximized = true;
    state.outer_position = {0, 0};
    state.inner_size = {1920, 1040};
    // Once maximized, the move to (0, 0) is recorded and shifts (300, 200) into prev. The resize
    // to 1920 x 1040 is dropped, and the refresh at close also keeps 1280 x 720.
    window.set_state(state);
    window.emit(moved(0, 0));
    window.emit(resized(1920, 1040));
  });
  EXPECT_EQ(saved().at("main"), (WindowRecord{1280, 720, 0, 0, 300, 200, true, true, true, false}));

  run([&](shell::App&, FakeWindow& window) {
    // The second run places the window at prev (300, 200) with size 1280 x 720 before calling
    // maximize.
    EXPECT_EQ(setters(window), (std::vector<std::string>{"set_decorations", "set_outer_position", "set_inner_size",
                                                         "maximize", "set_fullscreen", "show", "set_focus"}));
    const auto state = window.state();
    EXPECT_EQ(state.outer_position, (platform::PhysicalPosition{300, 200}));
    EXPECT_EQ(state.inner_size, (platform::PhysicalSize{1280, 720}));
    EXPECT_TRUE(state.maximized);
  });
}

TEST_F(WindowStatePlugin, KeepsSizeAndPlaceOfAWindowClosedWhileMinimized) {
  write_state({{"main", kSaved}});
  run([&](shell::App&, FakeWindow& window) {
    auto state = window.state();
    state.minimized = true;
    state.outer_position = {-32000, -32000};
    state.inner_size = {160, 28};
    state.fullscreen = true;
    window.set_state(state);
    window.emit(moved(-32000, -32000));
    window.emit(resized(160, 28));
  });
  // While minimized the events are dropped, and the refresh at close takes only fullscreen, not
  // the -32000 place or the 160 x 28 size.
  WindowRecord expected = kSaved;
  expected.fullscreen = true;
  EXPECT_EQ(saved().at("main"), expected);
}

TEST_F(WindowStatePlugin, KeepsTheStoredSizeWhenAZeroSizeIsReportedAtClose) {
  // A size with any zero side, 0 x 0 or 1300 x 0 here, is not stored. The position read at close,
  // (11, 12), still is, and prev stays (7, 8).
  for (const platform::PhysicalSize zero : {platform::PhysicalSize{0, 0}, platform::PhysicalSize{1300, 0}}) {
    write_state({{"main", kSaved}});
    run([&](shell::App&, FakeWindow& window) {
      auto state = window.state();
      state.inner_size = zero;
      state.outer_position = {11, 12};
      window.set_state(state);
    });
    EXPECT_EQ(saved().at("main"), (WindowRecord{1200, 800, 11, 12, 7, 8, false, true, true, false}));
  }
}

// The stored size is asked for as stored; the window takes it within its minimum (1000 x 700)
// and what the windowing system can hold, never wrapped.
TEST_F(WindowStatePlugin, AppliesAStoredSizeWithinWhatTheWindowTakes) {
  // Each side is raised to its minimum or lowered to kMaxInnerExtent on its own; the other side,
  // 800 or 1200, passes through unchanged.
  const struct {
    platform::PhysicalSize stored;
    platform::PhysicalSize taken;
  } cases[] = {
      {{0, 0}, {1000, 700}},
      {{4294967295U, 800}, {platform::kMaxInnerExtent, 800}},
      {{1200, 4294967295U}, {1200, platform::kMaxInnerExtent}},
      {{999, 699}, {1000, 700}},
  };
  for (const auto& c : cases) {
    write_state({{"main", WindowRecord{c.stored.width, c.stored.height, 100, 50, 0, 0, false, true, true, false}}});
    run([&](shell::App&, FakeWindow& window) { EXPECT_EQ(window.state().inner_size, c.taken); });
  }
}

// A request to end the program (a signal, at a logout) closes the window as its user would:
// the place it was moved to since the start is saved, and the exit code is 0.
TEST_F(WindowStatePlugin, SavesTheLastPlaceWhenTheProgramIsAskedToEnd) {
  // Builds the app as run() does, but the script ends with request_quit instead of a close
  // request.
  write_state({{"main", kSaved}});
  auto backend = std::make_unique<platform::fake::FakeBackend>(platform::fake::FakeConfig{.monitors = {monitor(0, 0)}});
  auto* fake = backend.get();
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(Builder().with_state_flags(kAllFlags).build());
  shell::App app(startup::create_context({}), std::move(plugins), std::move(backend), nullptr);
  fake->on_ready([&] {
    FakeWindow* window = fake->window("main");
    ASSERT_NE(window, nullptr);
    // The event and set_state agree on (300, 200), so the file shows that place whichever of them
    // carried it; prev takes the earlier (100, 50).
    window->emit(moved(300, 200));
    auto state = window->state();
    state.outer_position = {300, 200};
    window->set_state(state);
    // No close request: the loop ends on the request to end alone.
    fake->request_quit();
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(saved().at("main"), (WindowRecord{1200, 800, 300, 200, 100, 50, false, true, true, false}));
}

TEST_F(WindowStatePlugin, DropsMovesAndResizesWhileARestoreRuns) {
  write_state({{"main", kSaved}});
  run([&](shell::App& app, FakeWindow& window) {
    // While the restore command is part-way, the user drags the window (on another thread,
    // as the loop thread would).
    window.on_call([&](const std::string& operation) {
      if (operation != "set_outer_position") return;
      std::thread([&] {
        window.emit(moved(5, 5));
        window.emit(resized(640, 480));
      }).join();
    });
    EXPECT_TRUE(call(app, "restore_state", {{"label", "main"}}).ok);
    // Removing the hook stops further emits; the move to (20, 30) after the restore is recorded.
    window.on_call(nullptr);
    window.emit(moved(20, 30));
    // Closed while minimized: the file shows the record as the events left it.
    auto state = window.state();
    state.minimized = true;
    // Minimized at close, the refresh takes no position, so the (20, 30) from the event stays.
    window.set_state(state);
  });
  EXPECT_EQ(saved().at("main"), (WindowRecord{1200, 800, 20, 30, 100, 50, false, true, true, false}));
}

TEST_F(WindowStatePlugin, DropsResizesOfAMaximizedWindowAndEventsOfAMinimizedOne) {
  write_state({{"main", kSaved}});
  run([&](shell::App&, FakeWindow& window) {
    auto state = window.state();
    state.maximized = true;
    window.set_state(state);
    // While maximized the resize is dropped but the move is kept.
    window.emit(resized(1920, 1040));
    window.emit(moved(0, 0));  // moves of a maximized window are recorded
    state.maximized = false;
    state.minimized = true;
    window.set_state(state);
    // While minimized both events are dropped, and the refresh at close leaves the record as it
    // was: 1200 x 800 at (0, 0).
    window.emit(resized(10, 10));
    window.emit(moved(-32000, -32000));
  });
  EXPECT_EQ(saved().at("main"), (WindowRecord{1200, 800, 0, 0, 100, 50, false, true, true, false}));
}

TEST_F(WindowStatePlugin, CountsAFailedStateQueryAsFalseWhenFollowing) {
  write_state({{"main", kSaved}});
  run([&](shell::App&, FakeWindow& window) {
    // With both queries failing, the window counts as neither minimized nor maximized, so the move
    // and the resize are recorded.
    window.fail("is_minimized");
    window.fail("is_maximized");
    window.emit(moved(30, 40));
    window.emit(resized(1000, 700));
    // The close refresh fails at its first query and changes nothing.
  });
  EXPECT_EQ(saved().at("main"), (WindowRecord{1000, 700, 30, 40, 100, 50, false, true, true, false}));
}

TEST_F(WindowStatePlugin, AnswersTheCommands) {
  write_state({{"main", kSaved}});
  run([&](shell::App& app, FakeWindow& window) {
    const Answer name = call(app, "filename");
    EXPECT_TRUE(name.ok && name.at_once);
    EXPECT_EQ(name.value, ".window-state.json");

    // Flags of 64 are refused by both commands with the same message.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"save_window_state", {{"flags", 64}}}, {"restore_state", {{"label", "main"}, {"flags", 64}}}}) {
      const Answer bad = call(app, command, args);
      EXPECT_FALSE(bad.ok);
      EXPECT_EQ(bad.error, "Invalid state flags bits: 64") << command;
    }
    // A label with no open window is refused, and so is a restore without a label.
    const Answer missing = call(app, "restore_state", {{"label", "settings"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "Couldn't find window with label: settings");
    EXPECT_FALSE(call(app, "restore_state", json::object()).ok);
    // Flags must be a non-negative number; -1 and the text "63" are refused.
    EXPECT_FALSE(call(app, "save_window_state", {{"flags", -1}}).ok);
    EXPECT_FALSE(call(app, "save_window_state", {{"flags", "63"}}).ok);

    // A save now, of the size only.
    auto state = window.state();
    state.inner_size = {1111, 777};
    state.outer_position = {9, 9};
    window.set_state(state);
    // With only kSize the command stores 1111 x 777 from the window but keeps x, y at (100, 50),
    // not (9, 9), and answers null.
    const Answer size_only = call(app, "save_window_state", {{"flags", kSize}});
    EXPECT_TRUE(size_only.ok) << size_only.error;
    EXPECT_EQ(size_only.value, nullptr);
    EXPECT_EQ(saved().at("main"), (WindowRecord{1111, 777, 100, 50, 7, 8, false, true, true, false}));

    // A failed refresh writes nothing.
    window.fail("is_visible");
    const std::string before = state_text();
    const Answer failed = call(app, "save_window_state");
    EXPECT_EQ(failed.error, "is_visible failed");
    EXPECT_EQ(state_text(), before);

    // A failing window call ends a restore: what came before it stays applied.
    window.fail("set_inner_size");
    const auto calls_before = window.calls().size();
    // The restore stops at the failing set_inner_size, so set_fullscreen, show and set_focus are
    // never called.
    const Answer restored = call(app, "restore_state", {{"label", "main"}, {"flags", kAllFlags}});
    EXPECT_EQ(restored.error, "set_inner_size failed");
    const auto calls = window.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()),
              (std::vector<std::string>{"set_decorations", "set_outer_position", "set_inner_size"}));
    // The command called the setters on its own thread: they are carried out on this one.
    fake_->drain();
    // The set_outer_position issued before the failure has taken effect, placing the window at
    // kSaved's (100, 50).
    EXPECT_EQ(window.state().outer_position, (platform::PhysicalPosition{100, 50}));
  });
}

// With neither XDG_CONFIG_HOME nor HOME there is no config folder. The window still starts as on a
// first run, and a save is refused with an error.
TEST_F(WindowStatePlugin, SavesFailWithoutARoamingFolder) {
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  run([&](shell::App& app, FakeWindow& window) {
    EXPECT_EQ(setters(window), (std::vector<std::string>{"show", "set_focus"}));
    const Answer answer = call(app, "save_window_state");
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(answer.error.empty());
  });
  // HOME is put back for later tests; the next SetUp sets XDG_CONFIG_HOME again.
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(WindowStatePlugin, SaveFailsWhenTheFolderCannotBeMade) {
  // A regular file named config stands where the config folder must be made. Creating the folders
  // fails, and the error carries the system's "os error" text.
  std::ofstream(root_ / "config") << "a file where the folder should be";
  run([&](shell::App& app, FakeWindow&) {
    const Answer answer = call(app, "save_window_state");
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error.find("os error"), std::string::npos) << answer.error;
  });
}

}  // namespace
}  // namespace plugins::window_state
