// Start-up through the run routine with the fake backend: where the log service can be
// installed the host runs and writes its file; where it cannot, start-up ends with 101
// before any window is made.
#include <gtest/gtest.h>

#include <functional>

#include "log/log_test_support.hpp"
#include "platform/fake/fake_backend.hpp"
#include "startup/create_context.hpp"
#include "startup/run.hpp"
#include "support/logging.hpp"

namespace {

namespace fs = std::filesystem;

// Run options whose backend, once ready, logs one record and ends the loop. With
// `windows_fail`, a window the shell tries to make fails, and says so on standard error.
startup::detail::RunOptions options(bool windows_fail) {
  return startup::detail::RunOptions{
      .make_backend =
          [windows_fail] {
            auto backend = std::make_unique<platform::fake::FakeBackend>(
                platform::fake::FakeConfig{.fail_create_window = windows_fail ? "a window was made" : ""});
            backend->on_ready([raw = backend.get()] {
              logging::info("varenta::startup_test", "the loop is running");
              raw->quit();
            });
            return backend;
          },
      .create_context = startup::create_context,
      .assets = {},
      .callback = {},
  };
}

TEST(LogStartUp, UnwritableLogFolderEndsStartUpWith101AndNoWindow) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> block;  // given the local application-data folder
    const char* cause;
  };
  const Case cases[] = {
      {"a file where the application's folder belongs",
       [](const fs::path& data) {
         fs::create_directories(data);
         log_test::write_file(data / "com.varentaread.desktop", "");
       },
       "could not create the log folder \"[^\"]*/com.varentaread.desktop/logs\": Not a directory"},
      {"a folder where the log file belongs",
       [](const fs::path& data) { fs::create_directories(data / "com.varentaread.desktop" / "logs" / "Varenta.log"); },
       "could not open the log file \"[^\"]*/logs/Varenta.log\": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_test::TempFolder folder;
    const fs::path data = folder / "data";
    c.block(data);
    log_test::ScopedEnv env("XDG_DATA_HOME", data.c_str());
    // Nothing follows the failure: the process ends right there, before the loop starts.
    EXPECT_EXIT(startup::detail::run_with(options(true)), ::testing::ExitedWithCode(101),
                std::string("failed to initialize plugin `log`: ") + c.cause + "[^\n]*\n$");
  }
}

TEST(LogStartUp, UnresolvableDataFolderEndsStartUpWith101) {
  log_test::ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  log_test::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EXIT(startup::detail::run_with(options(true)), ::testing::ExitedWithCode(101),
              "failed to initialize plugin `log`: the local application-data folder cannot be resolved[^\n]*\n$");
}

TEST(LogStartUp, NativeRecordReachesTheLogFileOnce) {
  log_test::TempFolder folder;
  log_test::ScopedEnv env("XDG_DATA_HOME", folder.path().c_str());
  EXPECT_EXIT(startup::detail::run_with(options(false)), ::testing::ExitedWithCode(0), "");
  const std::string text = log_test::read_file(folder / "com.varentaread.desktop/logs/Varenta.log");
  EXPECT_EQ(text.size(), 22 + std::string("[varenta::startup_test][INFO] the loop is running\n").size());
  EXPECT_EQ(text.substr(22), "[varenta::startup_test][INFO] the loop is running\n");
}

}  // namespace
