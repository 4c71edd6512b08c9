// The log plugin as the start-up registers it, installed once for the whole test process
// into a fresh local application-data folder.
#include "plugins/log/log_plugin.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "log/log_test_support.hpp"
#include "platform/fake/fake_backend.hpp"
#include "shell/app.hpp"
#include "startup/create_context.hpp"
#include "startup/run.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Records how a command call ends: resolve keeps the value converted to plain json so it compares
// with json(nullptr), and reject keeps the message.
struct Answer final : shell::Resolver {
  std::optional<json> value;
  std::optional<std::string> error;
  void resolve(nlohmann::ordered_json v) override { value = json(v); }
  void reject(std::string message) override { error = std::move(message); }
};

class LogPlugin : public ::testing::Test {
 protected:
  // Members are built in declaration order: the folder, then the data home path under it, then
  // XDG_DATA_HOME pointed there before the app and builder exist, so the plugin finds its data
  // folder inside the temporary folder. The plugin taken is the last one the start-up builder
  // registers.
  struct Installed {
    log_test::TempFolder folder;
    fs::path data_home = folder / "data" / "home";  // missing, with its parent
    log_test::ScopedEnv env{"XDG_DATA_HOME", data_home.c_str()};
    shell::App app{startup::create_context({}), {}, std::make_unique<platform::fake::FakeBackend>(), {}};
    shell::Builder builder = startup::detail::make_builder();
    shell::Plugin& plugin = *builder.plugins().back();
    // Starts as an error, so the tests report a reason if initialize was never reached.
    support::Result<void> result = support::error("not initialized");
    // Where the plugin is expected to create its log file under the data home.
    fs::path log_file = data_home / "com.varentaread.desktop" / "logs" / "Varenta.log";
  };
  static void SetUpTestSuite() {
    installed = new Installed;  // the logger stays installed until the process ends
    // Standard output is a plain file while the console output is made, whatever the
    // test process was started with.
    capture_stdout([] { installed->result = installed->plugin.initialize(installed->app); });
  }

  // Runs `body` with standard output sent to a file, and returns what reached it.
  static std::string capture_stdout(const std::function<void()>& body) {
    const fs::path path = installed->folder / "stdout.txt";
    // Flushes stdio first so text buffered earlier does not land in the capture file.
    std::fflush(stdout);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Keeps a copy of the real standard output so it can be put back after body; dup2 then points
    // descriptor 1 at the capture file.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    body();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fd);
    // The file is truncated on each open, so the text holds only what body wrote.
    return log_test::read_file(path);
  }

  // What one call adds to standard output and to the log file.
  struct Written {
    std::string console, file;
  };
  static Written written_by(const std::function<void()>& body) {
    // The size before the call marks where the call's own bytes begin in the file; file_size
    // throws if the log file does not exist.
    const std::size_t before = fs::file_size(installed->log_file);
    Written out;
    out.console = capture_stdout(body);
    out.file = log_test::read_file(installed->log_file).substr(before);
    return out;
  }

  static Installed* installed;
};
LogPlugin::Installed* LogPlugin::installed = nullptr;

// The line without its time stamp, which has a fixed width.
std::string unstamped(const std::string& text) { return text.size() < 22 ? text : text.substr(22); }

TEST_F(LogPlugin, InstallsWithTheStartUpsSettings) {
  ASSERT_TRUE(installed->result) << installed->result.error();
  const plugins::log::Settings* settings = plugins::log::settings_of(installed->plugin);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->level, logging::Level::Info);
  ASSERT_EQ(settings->targets.size(), 2u);
  EXPECT_EQ(settings->targets[0].kind, plugins::log::Target::Kind::Stdout);
  EXPECT_EQ(settings->targets[1].kind, plugins::log::Target::Kind::LogDir);
  EXPECT_EQ(settings->max_file_size, 50'000'000u);

  // The folder was made with its missing parents, and the file is there, still empty.
  EXPECT_TRUE(fs::is_regular_file(installed->log_file));
  EXPECT_NE(logging::installed(), nullptr);

  // A second initialize must fail while the logger from SetUpTestSuite is installed; the later
  // tests keep using that first installation.
  auto again = installed->plugin.initialize(installed->app);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a process-wide logger is installed already");
}

TEST_F(LogPlugin, CommandWritesEachPassingRecordOnceToBothOutputs) {
  ASSERT_TRUE(installed->result) << installed->result.error();
  EXPECT_TRUE(installed->plugin.has_command("log"));
  EXPECT_FALSE(installed->plugin.has_command("logs"));

  struct Case {
    const char* args;
    const char* line;    // the line without its stamp; null when nothing is written
    const char* reject;  // the rejection, when the call is rejected
  };
  // Levels run 1 (trace) to 5 (error); with the filter at info, 1 and 2 are accepted but write
  // nothing. A location is added to the target after a colon, even an empty one, while file, line
  // and keyValues are accepted and not written.
  const Case cases[] = {
      {R"({"level": 3, "message": "hello"})", "[webview][INFO] hello\n", nullptr},
      {R"({"level": 5, "message": "boom", "location": "init@main.js:3:1"})", "[webview:init@main.js:3:1][ERROR] boom\n",
       nullptr},
      {R"({"level": 4, "message": "w", "location": ""})", "[webview:][WARN] w\n", nullptr},
      {R"({"level": 3, "message": "a\nb"})", "[webview][INFO] a\nb\n", nullptr},
      {R"({"level": 3, "message": ""})", "[webview][INFO] \n", nullptr},
      {R"({"level": 3, "message": "m", "file": "f.js", "line": 7, "keyValues": {"k": "v"}})", "[webview][INFO] m\n",
       nullptr},
      {R"({"level": 2, "message": "debug"})", nullptr, nullptr},
      {R"({"level": 1, "message": "trace"})", nullptr, nullptr},
      {R"({"level": 0, "message": "m"})", nullptr,
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number 0"},
      {R"({"level": 6, "message": "m"})", nullptr,
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number 6"},
      {R"({"level": "info", "message": "m"})", nullptr,
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found a text"},
      {R"({"level": 3, "message": "m", "line": -2})", nullptr,
       "invalid args `line` for command `log`: expected an unsigned 32-bit integer, found the number -2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto answer = std::make_shared<Answer>();
    shell::Invoke call{.full_name = "plugin:log|log",
                       .plugin = "log",
                       .command = "log",
                       .args = json::parse(c.args),
                       .resolver = answer};
    const Written written = written_by([&] { installed->plugin.invoke(installed->app, call); });

    // The console and the file get the same bytes, stamp included, so one comparison checks both
    // outputs; the stamp is then cut off because it follows the clock.
    EXPECT_EQ(written.console, written.file);
    // A null line means the record was filtered or rejected, so neither output may grow.
    EXPECT_EQ(unstamped(written.file), c.line ? c.line : "");
    if (c.reject) {
      EXPECT_EQ(answer->error, c.reject);
      EXPECT_FALSE(answer->value);
    } else {
      // An accepted call resolves with null.
      EXPECT_EQ(answer->value, json(nullptr));
      EXPECT_FALSE(answer->error);
    }
  }
}

TEST_F(LogPlugin, NativeComponentsShareTheFilterAndTheOutputs) {
  ASSERT_TRUE(installed->result) << installed->result.error();
  const Written written = written_by([] {
    logging::error("varenta::shell::assets", "asset missing");
    // Debug is below info, so only two lines follow.
    logging::debug("varenta::updater", "not written");
    logging::info("varenta::updater", "checking");
  });
  EXPECT_EQ(written.console, written.file);
  // The first record's unstamped text is 46 characters with its newline, so this takes exactly the
  // first line.
  EXPECT_EQ(unstamped(written.file).substr(0, 46), "[varenta::shell::assets][ERROR] asset missing\n");
  // The second line starts after the first newline; the stamp is 12 characters of date plus 10 of
  // time, which unstamped drops.
  EXPECT_EQ(unstamped(written.file.substr(written.file.find('\n') + 1)), "[varenta::updater][INFO] checking\n");
}

}  // namespace
