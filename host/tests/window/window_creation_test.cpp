// The main window and its web view as the shell makes them on the loop's first ready
// event, on the fake backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fake/fake_backend.hpp"
#include "shell/app.hpp"
#include "shell/windows.hpp"
#include "startup/create_context.hpp"
#include "startup/run.hpp"

namespace {

namespace fs = std::filesystem;
using platform::fake::FakeBackend;
using platform::fake::FakeConfig;

// A fresh local application-data folder for one test.
class DataHome {
 public:
  DataHome() : root_(fs::temp_directory_path() / ("varenta-window-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
  }
  ~DataHome() {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  fs::path share() const { return root_ / "share"; }

 private:
  fs::path root_;
};

FakeConfig at_150_percent() {
  FakeConfig config;
  config.monitors = {platform::Monitor{.name = "primary",
                                       .position = {0, 0},
                                       .size = {3840, 2160},
                                       .work_position = {0, 0},
                                       .work_size = {3840, 2100},
                                       .scale_factor = 1.5}};
  config.frame = {8, 8, 31, 8};
  return config;
}

// Runs the shell on a fake backend; `inspect` runs once the configured window exists, then
// the window is closed as a user would close it. Returns the exit code.
int run_shell(FakeConfig config, const std::function<void(FakeBackend&)>& inspect) {
  auto backend = std::make_unique<FakeBackend>(std::move(config));
  FakeBackend& fake = *backend;
  fake.on_ready([&fake, &inspect] {
    inspect(fake);
    if (auto* window = fake.window("main")) window->emit({platform::WindowEventKind::CloseRequested});
  });
  shell::App app(startup::create_context({}), {}, std::move(backend), nullptr);
  return app.run();
}

TEST(MainWindow, IsCreatedCentredAtItsSizeWithItsWebView) {
  DataHome home;
  const fs::path data_folder = home.share() / "com.varentaread.desktop";
  bool inspected = false;
  const int code = run_shell(at_150_percent(), [&](FakeBackend& fake) {
    inspected = true;
    auto* window = fake.window("main");
    ASSERT_NE(window, nullptr);
    const auto& attrs = window->attributes();
    EXPECT_EQ(attrs.title, "Varenta");
    EXPECT_EQ(attrs.inner_size.width, 1600);
    EXPECT_EQ(attrs.inner_size.height, 1000);
    ASSERT_TRUE(attrs.min_inner_size.has_value());
    EXPECT_EQ(attrs.min_inner_size->width, 1000);
    EXPECT_EQ(attrs.min_inner_size->height, 700);
    EXPECT_FALSE(attrs.max_inner_size.has_value());
    // Outer 2416 x 1539 centred in 3840 x 2100 at (712, 280), handed over in logical units.
    ASSERT_TRUE(attrs.position.has_value());
    EXPECT_DOUBLE_EQ(attrs.position->x, 712 / 1.5);
    EXPECT_DOUBLE_EQ(attrs.position->y, 280 / 1.5);
    ASSERT_TRUE(attrs.icon.has_value());
    EXPECT_EQ(attrs.icon->width, 32u);
    EXPECT_TRUE(attrs.resizable && attrs.decorations && attrs.focused);
    EXPECT_FALSE(attrs.maximized || attrs.fullscreen || attrs.always_on_top || attrs.skip_taskbar);

    const auto state = window->state();
    EXPECT_EQ(state.inner_size, (platform::PhysicalSize{2400, 1500}));
    EXPECT_TRUE(state.visible);
    // Without a plugin that restores state, shown and focused once the web view is in it;
    // never moved.
    const auto calls = window->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_outer_position"), 0);

    auto* webview = window->fake_webview();
    ASSERT_NE(webview, nullptr);
    const auto& web = webview->attributes();
    EXPECT_EQ(web.label, "main");
    EXPECT_EQ(web.url, "app://localhost/");
    EXPECT_EQ(web.data_directory, data_folder);
    EXPECT_TRUE(fs::is_directory(data_folder));
    ASSERT_EQ(web.schemes.size(), 2u);
    EXPECT_EQ(web.schemes[0].first, "app");
    EXPECT_EQ(web.schemes[1].first, "ipc");
    EXPECT_TRUE(web.devtools && web.context_menu && web.autoplay_without_gesture);
    EXPECT_FALSE(web.zoom_hotkeys || web.swipe_navigation || web.drag_drop_handler);

    // Navigations are allowed; a new-window request goes to the browser, web addresses only.
    EXPECT_TRUE(web.on_navigation("app://localhost/settings"));
    web.on_new_window("https://example.org/help");
    web.on_new_window("file:///etc/passwd");
    EXPECT_EQ(fake.opened_uris(), std::vector<std::string>{"https://example.org/help"});
    // Page full screen makes the window full screen and back.
    web.on_fullscreen(true);
    EXPECT_TRUE(window->state().fullscreen);
    web.on_fullscreen(false);
    EXPECT_FALSE(window->state().fullscreen);
  });
  EXPECT_TRUE(inspected);
  EXPECT_EQ(code, 0);
}

TEST(MainWindow, PageAddressIsTheLocalOriginsRoot) {
  EXPECT_EQ(shell::page_address("index.html"), "app://localhost/");
  EXPECT_EQ(shell::page_address("reader/1"), "app://localhost/reader/1");
  EXPECT_EQ(shell::page_address("/settings"), "app://localhost/settings");
  EXPECT_EQ(shell::page_address("https://example.org/"), "https://example.org/");
}

TEST(MainWindow, OnlyWebAndMailAddressesOpenInTheBrowser) {
  for (const char* url : {"https://example.org/", "http://example.org/", "HTTPS://example.org/", "mailto:a@b.c"}) {
    EXPECT_TRUE(shell::opens_in_browser(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "app://localhost/", "javascript:alert(1)", "smb://host/share", ""}) {
    EXPECT_FALSE(shell::opens_in_browser(url)) << url;
  }
}

// --- Without a web-view runtime ------------------------------------------------------

// What the user was shown, and which windows are left, once the loop has handled its ready
// event; the process reports it as it exits, when the backend is gone.
struct Seen {
  std::vector<platform::ErrorDialog> dialogs;
  std::size_t windows = 0;
};
Seen g_seen;

void report_at_exit() {
  const std::string expected_text =
      "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
      "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
      "\n\nYou may have it installed on another user account, but it is not available for this one.";
  const auto& dialogs = g_seen.dialogs;
  for (const auto& d : dialogs) {
    const bool exact = d.title == "Error" && d.text_before_link + d.link + d.text_after_link == expected_text &&
                       d.link == "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
    std::fprintf(stderr, "dialog: %s\n", exact ? "exact" : "different");
  }
  std::fprintf(stderr, "dialogs: %zu, windows left: %zu\n", dialogs.size(), g_seen.windows);
}

TEST(MainWindowDeathTest, MissingRuntimeShowsTheDialogAndEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DataHome home;
  EXPECT_EXIT(
      {
        startup::detail::RunOptions options;
        options.make_backend = [] {
          FakeConfig config;
          config.runtime_available = false;
          auto backend = std::make_unique<FakeBackend>(config);
          backend->on_ready([fake = backend.get()] { g_seen = {fake->dialogs(), fake->windows().size()}; });
          std::atexit(report_at_exit);
          return backend;
        };
        options.create_context = startup::create_context;
        startup::detail::run_with(std::move(options));
      },
      testing::ExitedWithCode(101),
      "^Failed to setup app: Could not find the WebView2 Runtime\n"
      "dialog: exact\n"
      "dialogs: 1, windows left: 0\n$");
}

}  // namespace
