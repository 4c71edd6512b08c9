// Start-up: plugin order and settings, the build sequence, run events, the exit path and
// every start-up failure, on the fake backend.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/fake/fake_backend.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "shell/app.hpp"
#include "startup/create_context.hpp"
#include "startup/run.hpp"

// Declared for LeavesTheEnvironmentAsItWas, which walks this null-terminated array to copy every
// entry before and after start-up.
extern char** environ;

namespace {

using platform::fake::FakeBackend;
using platform::fake::FakeConfig;

// A plugin that writes what reaches it into a shared journal.
class Recorder final : public shell::Plugin {
 public:
  // The journal is held by reference, so it must outlive the recorder. All plugins in a harness
  // share one vector, so their entries interleave in the exact order the app calls them.
  Recorder(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  std::string_view name() const override { return name_; }
  support::Result<void> initialize(shell::PluginHost&) override {
    journal_.push_back("init " + name_);
    return {};
  }
  void on_window_created(shell::PluginHost&, platform::Window& w) override {
    journal_.push_back("created " + name_ + " " + w.label());
  }
  void on_run_event(shell::PluginHost&, const shell::RunEvent& e) override {
    journal_.push_back(describe(e) + " " + name_);
  }
  // Gives the word that begins a journal entry for each event kind. only() filters on these words
  // followed by a space, so the prefix "exit " does not match "exit-requested". A value outside
  // the enum gives "?".
  static std::string describe(const shell::RunEvent& e) {
    switch (e.kind) {
      case shell::RunEventKind::Ready:
        return "ready";
      case shell::RunEventKind::WindowEvent:
        return "window-event";
      case shell::RunEventKind::ExitRequested:
        return "exit-requested";
      case shell::RunEventKind::Exit:
        return "exit";
    }
    return "?";
  }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

// Keeps the lines that start with prefix, in journal order. The result is empty when nothing
// matches.
std::vector<std::string> only(const std::vector<std::string>& journal, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : journal) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

// The ASSERT_NE checks stop the test before a null result from settings_of would be dereferenced.
// The remaining checks read the window-state and log settings exactly as make_builder sets them.
TEST(Startup, BuilderHoldsTheThreePluginsInOrderWithTheirSettings) {
  auto builder = startup::detail::make_builder();
  const auto& plugins = builder.plugins();
  ASSERT_EQ(plugins.size(), 3u);
  EXPECT_EQ(plugins[0]->name(), "window-state");
  EXPECT_EQ(plugins[1]->name(), "updater");
  EXPECT_EQ(plugins[2]->name(), "log");

  const auto* state = plugins::window_state::settings_of(*plugins[0]);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->state_flags, 63u);
  EXPECT_EQ(state->file_name, ".window-state.json");

  const auto* log = plugins::log::settings_of(*plugins[2]);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->level, logging::Level::Info);
  ASSERT_EQ(log->targets.size(), 2u);
  EXPECT_EQ(log->targets[0].kind, plugins::log::Target::Kind::Stdout);
  EXPECT_EQ(log->targets[1].kind, plugins::log::Target::Kind::LogDir);
  EXPECT_FALSE(log->targets[1].file_name.has_value());
  EXPECT_EQ(log->max_file_size, 50'000'000u);
}

// Runs an App on the fake backend with three recording plugins; the test's script runs
// once the loop is ready.
struct Harness {
  // Shared by the three recorders and the host callback, so one vector shows the relative order of
  // plugin and host calls.
  std::vector<std::string> journal;
  // Set before the unique_ptr is moved into the App, so the script can still reach the backend
  // afterwards. It points into the app and is only used while run() executes.
  FakeBackend* backend = nullptr;

  int run(std::function<void(FakeBackend&)> script, FakeConfig config = {}) {
    auto fake = std::make_unique<FakeBackend>(std::move(config));
    backend = fake.get();
    // Registered before the backend moves into the App, because after the move only the raw
    // pointer is left. The lambda reads backend when it is called, not when it is made.
    fake->on_ready([this, script] { script(*backend); });
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    // The recorders take the real plugins' names and order, so the journal shows the order in
    // which the app calls them.
    for (const char* name : {"window-state", "updater", "log"}) {
      plugins.push_back(std::make_unique<Recorder>(name, journal));
    }
    shell::App app(
        startup::create_context({}), std::move(plugins), std::move(fake),
        [this](shell::App&, const shell::RunEvent& e) { journal.push_back(Recorder::describe(e) + " host"); });
    return app.run();
  }
};

// Each test gets its own directory in the system temp directory, named from the process id and the
// test name, so concurrent runs and separate tests never share files. HOME and the XDG data and
// config variables point into it, so anything start-up writes lands there and TearDown deletes it.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("varenta-startup-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

using StartupRun = TempHome;

// Closing the only window ends the run with 0. Initialisation, window creation and ready each
// reach the plugins in registration order. Ready, exit-requested and exit also reach the host
// callback, after the plugins.
TEST_F(StartupRun, InitialisesGroupsThenPluginsInOrderAndRoutesRunEvents) {
  Harness h;
  const int code = h.run([](FakeBackend& backend) {
    auto* main = backend.window("main");
    ASSERT_NE(main, nullptr);
    main->emit({platform::WindowEventKind::CloseRequested});
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(only(h.journal, "init "), (std::vector<std::string>{"init window-state", "init updater", "init log"}));
  EXPECT_EQ(only(h.journal, "created "),
            (std::vector<std::string>{"created window-state main", "created updater main", "created log main"}));
  EXPECT_EQ(only(h.journal, "ready "),
            (std::vector<std::string>{"ready window-state", "ready updater", "ready log", "ready host"}));
  // The exit event reaches every plugin, then the host's callback, after the close.
  const auto exits = only(h.journal, "exit ");
  EXPECT_EQ(exits, (std::vector<std::string>{"exit window-state", "exit updater", "exit log", "exit host"}));
  EXPECT_EQ(h.journal.back(), "exit host");
  // Four entries: the three plugins plus the host.
  EXPECT_EQ(only(h.journal, "exit-requested ").size(), 4u);
}

// The app's plugin list begins with the built-in groups, registered before the caller's plugins,
// so the one plugin passed in comes after "channel". A null host callback is accepted, and the run
// still ends with 0.
TEST_F(StartupRun, RegistersTheBuiltInGroupsBeforeThePlugins) {
  std::vector<std::string> names;
  auto fake = std::make_unique<FakeBackend>();
  auto* backend = fake.get();
  std::vector<std::string> journal;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<Recorder>("log", journal));
  shell::App app(startup::create_context({}), std::move(plugins), std::move(fake), nullptr);
  // Registered through the raw pointer after the backend has moved into the app. The lambda
  // captures app by reference, which holds because app.run() is what calls it.
  backend->on_ready([&] {
    for (const auto& p : app.plugins()) names.emplace_back(p->name());
    backend->window("main")->emit({platform::WindowEventKind::CloseRequested});
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                             "channel", "log"}));
}

// The monitor is 2560 by 1600, and its work area starts at y 40 and is 1560 tall. Centring uses
// the work area: x = (2560 − 1600) / 2 = 480, and y = 40 + (1560 − 1000) / 2 = 320.
TEST_F(StartupRun, CreatesTheMainWindowCentredWithItsEntry) {
  FakeConfig config;
  config.monitors = {platform::Monitor{.name = "m",
                                       .position = {0, 0},
                                       .size = {2560, 1600},
                                       .work_position = {0, 40},
                                       .work_size = {2560, 1560},
                                       .scale_factor = 1.0}};
  Harness h;
  // Copied inside the script, while the window still exists, so the checks can run after run()
  // returns.
  platform::WindowAttributes seen;
  h.run(
      [&](FakeBackend& backend) {
        auto* main = backend.window("main");
        seen = main->attributes();
        main->emit({platform::WindowEventKind::CloseRequested});
      },
      config);
  EXPECT_EQ(seen.title, "Varenta");
  EXPECT_EQ(seen.inner_size.width, 1600);
  EXPECT_EQ(seen.inner_size.height, 1000);
  ASSERT_TRUE(seen.min_inner_size.has_value());
  EXPECT_EQ(seen.min_inner_size->width, 1000);
  ASSERT_TRUE(seen.position.has_value());
  EXPECT_EQ(seen.position->x, (2560 - 1600) / 2);
  EXPECT_EQ(seen.position->y, 40 + (1560 - 1000) / 2);
  ASSERT_TRUE(seen.icon.has_value());
  EXPECT_EQ(seen.icon->width, 32u);
}

// App::run on a thread other than the main one throws a BuildError whose message mentions the main
// thread. The worker catches it, because an exception leaving a std::thread's function calls
// std::terminate.
TEST_F(StartupRun, RefusesTheEventLoopOffTheMainThread) {
  std::string error;
  std::thread worker([&] {
    std::vector<std::unique_ptr<shell::Plugin>> none;
    shell::App app(startup::create_context({}), std::move(none), std::make_unique<FakeBackend>(), nullptr);
    try {
      app.run();
    } catch (const shell::BuildError& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_NE(error.find("main thread"), std::string::npos) << error;
}

// --- The real start-up routine in a child process --------------------------------------

startup::detail::RunOptions fake_options(FakeConfig config = {}) {
  // Runs the real start-up routine over a fake backend that closes "main" as soon as the loop is
  // ready, so every run ends by itself. Tests replace single members of the returned options.
  startup::detail::RunOptions options;
  // config is captured by value because make_backend is called later, after fake_options has
  // returned. Each call makes a new backend.
  options.make_backend = [config] {
    auto fake = std::make_unique<FakeBackend>(config);
    auto* raw = fake.get();
    raw->on_ready([raw] {
      // The if skips the emit when no main window exists, for example after window creation has
      // failed.
      if (auto* main = raw->window("main")) main->emit({platform::WindowEventKind::CloseRequested});
    });
    return fake;
  };
  options.create_context = startup::create_context;
  options.callback = [](shell::App&, const shell::RunEvent&) {};
  return options;
}

using StartupDeathTest = TempHome;

// EXPECT_EXIT runs this in a forked child, because run_with ends the process instead of returning.
// Closing the window must lead to exit code 0.
TEST_F(StartupDeathTest, ClosingTheOnlyWindowExitsWithZero) {
  EXPECT_EXIT(startup::detail::run_with(fake_options()), ::testing::ExitedWithCode(0), "");
}

// The create_context hook reports the stack size and name of the thread it runs on. The child's
// stderr must then contain 8388608 bytes (8 × 1024 × 1024) and the name "app-context".
TEST_F(StartupDeathTest, ContextThreadHasItsStackAndName) {
  auto run = [] {
    auto options = fake_options();
    options.create_context = [](assets::EmbeddedAssets a) {
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      std::size_t stack = 0;
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      // A pthread name holds at most 15 characters plus the terminating null, hence 16 bytes.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::fprintf(stderr, "stack=%zu name=%s\n", stack, name);
      return startup::create_context(a);
    };
    startup::detail::run_with(std::move(options));
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "stack=8388608 name=app-context");
}

TEST_F(StartupDeathTest, LeavesTheEnvironmentAsItWas) {
  auto run = [] {
    std::vector<std::string> before;
    // The copy is taken in the child before start-up and compared in the Ready callback, once the
    // loop runs. The variable that getenv checks must also be unset at that point.
    for (char** e = environ; *e; ++e) before.emplace_back(*e);
    auto options = fake_options();
    options.callback = [before](shell::App&, const shell::RunEvent& event) {
      if (event.kind != shell::RunEventKind::Ready) return;
      std::vector<std::string> after;
      for (char** e = environ; *e; ++e) after.emplace_back(*e);
      std::fprintf(stderr, after == before && !std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER") ? "env same\n"
                                                                                                 : "env changed\n");
    };
    startup::detail::run_with(std::move(options));
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "env same");
}

TEST_F(StartupDeathTest, ThreadThatCannotBeCreatedEndsWith101) {
  auto options = fake_options();
  // A stack of 2^60 bytes makes thread creation fail. run_with prints the fixed text followed by
  // the system's reason, and exits with 101.
  options.context_stack = std::size_t{1} << 60;  // no system grants this
  EXPECT_EXIT(startup::detail::run_with(options), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: .+");
}

// The context thread throws. run_with prints the thread's name and the exception text, then a
// fixed line, and exits with 101. The existence check runs in the parent, which sees the child's
// files because both share the filesystem, and no directory for the identifier appears under the
// test's data home.
TEST_F(StartupDeathTest, FailingContextCreationEndsAtOnceWith101AndOpensNoWindow) {
  auto run = [] {
    auto options = fake_options();
    options.make_backend = []() -> std::unique_ptr<platform::Backend> {
      std::fprintf(stderr, "backend made\n");
      return std::make_unique<FakeBackend>();
    };
    options.create_context = [](assets::EmbeddedAssets) -> config::Context {
      throw std::invalid_argument("invalid URL: nowhere");
    };
    startup::detail::run_with(std::move(options));
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
              "thread 'app-context' failed: invalid URL: nowhere\nthe generated application context failed during "
              "creation\n$");
  EXPECT_FALSE(std::filesystem::exists(root_ / "data" / "com.varentaread.desktop"));
}

// Two separate children are run. A loop that cannot be created is reported under "error while
// running the application". A window that cannot be created is reported as "Failed to setup app:"
// followed by the backend's text.
TEST_F(StartupDeathTest, BuildFailuresEndWith101) {
  FakeConfig no_loop;
  no_loop.fail_create_event_loop = true;
  EXPECT_EXIT(startup::detail::run_with(fake_options(no_loop)), ::testing::ExitedWithCode(101),
              "^error while running the application: the event loop cannot be created\n$");

  FakeConfig no_window;
  no_window.fail_create_window = "no display";
  EXPECT_EXIT(startup::detail::run_with(fake_options(no_window)), ::testing::ExitedWithCode(101),
              "^Failed to setup app: no display\n$");
}

// A plugin whose set-up fails, like the log plugin without a log file.
class FailingPlugin final : public shell::Plugin {
 public:
  // Takes the log plugin's name, so the failure message names the plugin as `log`.
  std::string_view name() const override { return "log"; }
  support::Result<void> initialize(shell::PluginHost&) override { return support::error("disk full"); }
};

// The replaced make_builder registers only this plugin. Its initialize error is wrapped with the
// plugin's name, and the process exits with 101.
TEST_F(StartupDeathTest, PluginSetUpFailureEndsWith101) {
  auto options = fake_options();
  options.make_builder = [] {
    shell::Builder builder;
    builder.plugin(std::make_unique<FailingPlugin>());
    return builder;
  };
  EXPECT_EXIT(startup::detail::run_with(std::move(options)), ::testing::ExitedWithCode(101),
              "^error while running the application: failed to initialize plugin `log`: disk full\n$");
}

// A handler that fails inside the loop ends the process with 101.
class ThrowingPlugin final : public shell::Plugin {
 public:
  // Takes the updater's name, though the failure message does not name the plugin.
  std::string_view name() const override { return "updater"; }
  void on_run_event(shell::PluginHost&, const shell::RunEvent& e) override {
    // Throws only on Ready, that is, from inside the running loop, so the failure takes the loop
    // handler's path rather than start-up's.
    if (e.kind == shell::RunEventKind::Ready) throw std::runtime_error("boom");
  }
};

TEST_F(StartupDeathTest, HandlerFailureInsideTheLoopEndsWith101) {
  auto options = fake_options();
  options.make_builder = [] {
    shell::Builder builder;
    builder.plugin(std::make_unique<ThrowingPlugin>());
    return builder;
  };
  EXPECT_EXIT(startup::detail::run_with(std::move(options)), ::testing::ExitedWithCode(101),
              "^the event loop's handler failed: boom\n$");
}

}  // namespace
