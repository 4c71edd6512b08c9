// The update flow end to end: the test build of the host (update_host.cpp) on the display
// that with_display.sh started, its page checking a real HTTPS server on 127.0.0.1 and
// installing what it offers. The package is a ZIP archive holding a stand-in installer that
// records the argument vector it was started with; what the test reads is what a user or
// the system would see: the page's reports in the log file, the installer's arguments, the
// exit code, the windows on the display, the window-state file and the temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "updater/minisign_tool.hpp"
#include "updater/test_server.hpp"
#include "updater_install/test_zip.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr std::string_view kReportPrefix = "update-test: ";
const std::string kReleasePath = "/desktop/latest/linux.json";
const std::string kPackagePath = "/Varenta-0.3.0.zip";

// This build's platform key: the operating system and the machine's architecture.
std::string platform_key() {
  utsname name{};
  ::uname(&name);
  return std::string("linux-") + name.machine;
}

// Bytes that no compressor shrinks, so the package comes in many chunks.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// A program run to its end; its exit status and standard output.
std::pair<int, std::string> run(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& a : argv) command += "'" + a + "' ";
  FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r");
  std::string output;
  char buffer[4096];
  for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = pipe ? ::pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Every byte but ASCII letters and digits percent-encoded, for a query value.
std::string query_value(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte)) {
      out.push_back(c);
    } else {
      out += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return out;
}

bool eventually(const std::function<bool()>& done, Clock::duration limit = kTimeout) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// One run of the host in a fresh home folder, with its own temporary directory.
class Host {
 public:
  Host(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& settings,
       const std::vector<std::string>& args)
      : home_(root / "home"), tmp_(root / "tmp") {
    fs::create_directories(home_);
    fs::create_directories(tmp_);
    std::vector<std::pair<std::string, std::string>> own = {
        {"HOME", home_.string()},
        {"XDG_DATA_HOME", (home_ / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_CACHE_HOME", (home_ / ".cache").string()},
        {"TMPDIR", tmp_.string()},
    };
    own.insert(own.end(), settings.begin(), settings.end());
    // This process's environment (the display, the session bus) with those replaced.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const auto name = entry.substr(0, entry.find('='));
      if (std::none_of(own.begin(), own.end(), [&](const auto& o) { return o.first == name; })) env.emplace_back(entry);
    }
    for (const auto& [name, value] : own) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const char* program = std::getenv("VARENTA_UPDATE_HOST");
    std::vector<std::string> argv_storage{program ? program : "varenta_update_host"};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv_storage[0]);
    stderr_ = root / "stderr";
  }

  ~Host() {
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The page's reports, in the order the log file has them.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    std::istringstream lines(updater_test::read_file(home_ / ".local/share/com.varentaread.desktop/logs/Varenta.log"));
    for (std::string line; std::getline(lines, line);) {
      if (auto at = line.find(kReportPrefix); at != std::string::npos)
        out.push_back(line.substr(at + kReportPrefix.size()));
    }
    return out;
  }
  bool reported(const std::string& report) const {
    const auto all = reports();
    return std::find(all.begin(), all.end(), report) != all.end();
  }
  bool wait_for_report(const std::string& report) const {
    return eventually([&] { return reported(report) || !running(); }) && reported(report);
  }

  bool running() const {
    if (exit_code_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  std::optional<int> wait_exit(Clock::duration limit = kTimeout) const {
    eventually([&] { return !running(); }, limit);
    return exit_code_;
  }
  // A close request through the window manager, as the close button sends it.
  void close_window() const { run({"wmctrl", "-c", "Varenta"}); }

  fs::path state_file() const { return home_ / ".config/com.varentaread.desktop/.window-state.json"; }
  const fs::path& tmp() const { return tmp_; }
  std::string errors() const { return updater_test::read_file(stderr_); }

 private:
  fs::path home_, tmp_, stderr_;
  pid_t pid_ = 0;
  mutable std::optional<int> exit_code_;
};

// No visible window titled "Varenta" is on the display (the server may take a moment to
// remove the windows of a client that has gone).
bool no_window_left(Clock::duration limit = kTimeout) {
  return eventually(
      [] {
        return run({"xdotool", "search", "--onlyvisible", "--name", "^Varenta$"}).second.empty();
      },
      limit);
}

class UpdateFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    https_ = new updater_test::LoopbackHttps("IP:127.0.0.1");
    key_ = new updater_test::SigningKey(https_->dir.path(), "release");
  }
  static void TearDownTestSuite() {
    delete key_;
    delete https_;
  }

  // A ZIP package whose "setup.exe" writes its argument count and then each argument, one
  // a line, to `record`; beside it a large file, so that the package comes in many chunks.
  // A package made on Windows has no Unix modes, so nothing in it is marked executable.
  std::string package(const fs::path& record, bool made_on_windows = false) {
    const std::string script =
        "#!/bin/sh\n"
        "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
        record.string() + ".part' && mv '" + record.string() + ".part' '" + record.string() + "'\n";
    const auto bytes =
        test_zip::make({{.name = "data.bin", .content = noise(256 * 1024), .windows = made_on_windows},
                        {.name = "setup.exe", .content = script, .mode = 0755, .windows = made_on_windows}},
                       work_.path());
    return {bytes.begin(), bytes.end()};
  }

  // Offers release 0.3.0 for this platform with that package and signature, the package
  // served as `reply` says and the description after the same delay; answers the release
  // description as served.
  std::string offer(const std::string& bytes, const std::string& signature, updater_test::Reply reply = {}) {
    const auto delay = reply.delay;
    reply.body = bytes;
    https_->server.set(kPackagePath, std::move(reply));
    const json release = {
        {"version", "v0.3.0"},
        {"notes", "Reading lists sync faster."},
        {"pub_date", "2026-01-10T08:00:00Z"},
        {"platforms", {{platform_key(), {{"url", https_->server.url(kPackagePath)}, {"signature", signature}}}}},
    };
    https_->server.set(kReleasePath, {.body = release.dump(), .delay = delay});
    return release.dump();
  }

  // Each run has a folder of its own: home, temporary directory and output. `page_query` is
  // the query of the page's address, which gives the options of its commands; `endpoint`
  // replaces the loopback server's update endpoint.
  Host start(const std::vector<std::string>& args = {}, const std::string& page_query = "",
             std::optional<std::string> endpoint = {}) {
    const fs::path root = work_.path() / ("run-" + std::to_string(runs_++));
    return Host(
        root,
        {{"VARENTA_TEST_UPDATE_ENDPOINT", endpoint.value_or(https_->server.url("/desktop/latest/{{target}}.json"))},
         {"VARENTA_TEST_UPDATER_PUBKEY", key_->public_key_base64()},
         {"VARENTA_TEST_UPDATER_CA", https_->authority.cert().string()},
         {"VARENTA_TEST_PAGE_QUERY", page_query}},
        args);
  }

  static inline updater_test::LoopbackHttps* https_ = nullptr;
  static inline updater_test::SigningKey* key_ = nullptr;
  updater_test::TempDir work_;
  int runs_ = 0;
};

const std::string kOffered = R"(check offered {"version":"0.3.0","body":"Reading lists sync faster."})";

// The check's answer as the page received it, its keys in their order, the resource id
// left out; the description as served comes back with its keys in byte order, as the
// server's JSON writer sorts them too.
std::string expected_answer(const std::string& release) {
  return R"(,"currentVersion":"0.2.1","version":"0.3.0","date":"2026-01-10T08:00:00Z",)"
         R"("body":"Reading lists sync faster.","rawJson":)" +
         release + "}";
}

// The report of the answer's text with its resource id (which the page's table chose) cut.
std::string answer_without_rid(const std::vector<std::string>& reports) {
  const std::string prefix = R"(check answer {"rid":)";
  for (const auto& r : reports) {
    if (!r.starts_with(prefix)) continue;
    const std::size_t digits = r.find_first_not_of("0123456789", prefix.size());
    return digits == prefix.size() || digits == std::string::npos ? r : r.substr(digits);
  }
  return "(no answer reported)";
}

struct InstallCase {
  std::vector<std::string> host_args;
  std::vector<std::string> installer_argv;
  bool made_on_windows = false;  // the package holds no Unix modes
};

TEST_F(UpdateFlow, TheOfferedUpdateIsDownloadedItsInstallerStartedAndTheHostEnds) {
  const std::vector<InstallCase> cases = {
      {{}, {"/P", "/R", "/UPDATE", "/ARGS"}},
      // The host's own arguments reach the installer as they were, through the Windows
      // command line that the installer's arguments are joined into.
      {{"--open", "my list.txt", "C:\\Reading\\", "say \"hi\""},
       {"/P", "/R", "/UPDATE", "/ARGS", "--open", "my list.txt", "C:\\Reading\\", "say \"hi\""}},
      // On the target any extracted installer starts, whatever modes its archive recorded.
      {{}, {"/P", "/R", "/UPDATE", "/ARGS"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.host_args) + (c.made_on_windows ? " made on Windows" : ""));
    const fs::path record = work_.path() / "installer-argv";
    fs::remove(record);
    const std::string bytes = package(record, c.made_on_windows);
    const std::string release = offer(bytes, key_->sign(bytes));

    Host host = start(c.host_args);
    const auto exit_code = host.wait_exit();
    ASSERT_EQ(exit_code, std::optional<int>(0)) << host.errors();
    EXPECT_TRUE(no_window_left());
    // The updater ends the process without the exit event, so no window state is saved.
    EXPECT_FALSE(fs::exists(host.state_file()));

    // The page: the offer, then Started with the package's length, Progress for every
    // chunk adding up to it, Finished.
    const auto reports = host.reports();
    ASSERT_FALSE(reports.empty()) << host.errors();
    EXPECT_EQ(reports.front(), kOffered);
    EXPECT_EQ(answer_without_rid(reports), expected_answer(release));
    std::vector<json> events;
    for (const auto& r : reports) {
      if (r.starts_with("event ")) events.push_back(json::parse(r.substr(6)));
    }
    ASSERT_GE(events.size(), 4u) << "a package of many chunks";
    EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", bytes.size()}}}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress") << i;
      received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, bytes.size());

    // The installer was started from the kept update folder with the expected arguments.
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << "the stand-in installer did not run";
    std::istringstream lines(updater_test::read_file(record));
    std::vector<std::string> argv;
    std::string count;
    std::getline(lines, count);
    for (std::string line; std::getline(lines, line);) argv.push_back(line);
    EXPECT_EQ(count, std::to_string(c.installer_argv.size()));
    EXPECT_EQ(argv, c.installer_argv);
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(host.tmp())) folders.push_back(entry.path().filename().string());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].starts_with("Varenta-0.3.0-updater-") && folders[0].size() == 28) << folders[0];
    EXPECT_TRUE(fs::exists(host.tmp() / folders[0] / "setup.exe"));
  }
}

TEST_F(UpdateFlow, NoUpdateShowsNullAndTheHostRunsOn) {
  https_->server.set(kReleasePath, {.status = 204});
  Host host = start();
  ASSERT_TRUE(host.wait_for_report("check null")) << host.errors();
  EXPECT_TRUE(host.running());

  // A user's close ends the host the ordinary way: exit code 0 and the window state saved.
  host.close_window();
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0)) << host.errors();
  EXPECT_TRUE(fs::exists(host.state_file()));
  EXPECT_TRUE(no_window_left());
}

TEST_F(UpdateFlow, AFailedSignatureReachesThePageUnchangedAndNothingIsInstalled) {
  const fs::path record = work_.path() / "installer-argv";
  const std::string bytes = package(record);
  std::string signed_bytes = bytes;
  signed_bytes.back() = static_cast<char>(signed_bytes.back() ^ 1);
  offer(bytes, key_->sign(signed_bytes));

  Host host = start();
  ASSERT_TRUE(host.wait_for_report("still running 0.2.1")) << host.errors();
  const auto reports = host.reports();
  EXPECT_EQ(reports.front(), kOffered);
  EXPECT_NE(std::find(reports.begin(), reports.end(), "install failed The signature verification failed"),
            reports.end());
  EXPECT_TRUE(host.running());
  EXPECT_TRUE(fs::is_empty(host.tmp())) << "nothing is written before the signature holds";
  EXPECT_FALSE(fs::exists(record));

  host.close_window();
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0)) << host.errors();
}

// A time-out is applied as given: one of 0 ms has run out before the request is sent, so
// the command fails at once with the time-out error and nothing is installed, however soon
// the server would answer.
TEST_F(UpdateFlow, ATimeOutOfZeroFailsTheRequestAtOnce) {
  struct Case {
    std::string query;
    std::string report;  // the page's report of the failure, the address's path following
    std::string path;
  };
  const std::string timed_out = "Operation timed out after 0 milliseconds with 0 bytes received";
  const Case cases[] = {
      {"check=" + query_value(R"({"timeout":0})"), "check failed error sending request for url (", kReleasePath},
      {"install=" + query_value(R"({"timeout":0})"), "install failed error sending request for url (", kPackagePath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const fs::path record = work_.path() / "installer-argv";
    fs::remove(record);
    const std::string bytes = package(record);
    // Answered after a pause, so that a request without a time-out is seen to wait for it.
    offer(bytes, key_->sign(bytes), {.delay = std::chrono::milliseconds(2000)});

    Host host = start({}, c.query);
    const std::string expected = c.report + https_->server.url(c.path) + "): " + timed_out;
    ASSERT_TRUE(host.wait_for_report(expected)) << ::testing::PrintToString(host.reports()) << host.errors();
    if (c.path == kPackagePath) {
      EXPECT_TRUE(host.wait_for_report("still running 0.2.1"));
    }
    EXPECT_TRUE(host.running());
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::is_empty(host.tmp()));
    host.close_window();
    EXPECT_EQ(host.wait_exit(), std::optional<int>(0)) << host.errors();
  }
}

// A user's close while the updater waits on a server that has gone silent: the window goes
// at once and the process ends with 0 within a second or two, after the exit event (the
// window state is saved), with the transfer cancelled rather than waited for. A download
// that waits has its package in a staging folder, not where an installer would run, and
// the cancel takes the folder away.
TEST_F(UpdateFlow, ClosingTheWindowWhileTheUpdaterWaitsEndsTheHostAtOnce) {
  updater_test::SilentServer silent;
  const fs::path record = work_.path() / "installer-argv";
  const std::string bytes = package(record);
  struct Case {
    std::string name;
    std::optional<std::string> endpoint;  // the loopback server's by default
    std::function<bool(const Host&)> waiting;
    std::string staged;  // how the temporary directory's one entry starts during the wait; none when empty
  };
  const std::vector<Case> cases = {
      {"a check against a server that never answers", silent.url("/desktop/latest/{{target}}.json"),
       [&](const Host&) { return silent.accepted() > 0; }},
      {"a download whose body stops coming", std::nullopt,
       [](const Host& host) {
         const auto reports = host.reports();
         return std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.starts_with("event "); });
       },
       "Varenta-0.3.0-download-"},
  };
  offer(bytes, key_->sign(bytes), {.stall_after = bytes.size() / 4});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host = start({}, "", c.endpoint);
    ASSERT_TRUE(eventually([&] { return c.waiting(host) || !host.running(); })) << host.errors();
    ASSERT_TRUE(eventually([] {
      return !run({"xdotool", "search", "--onlyvisible", "--name", "^Varenta$"}).second.empty();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the wait
    ASSERT_TRUE(host.running()) << host.errors();
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(host.tmp())) held.push_back(entry.path().filename().string());
    if (c.staged.empty()) {
      EXPECT_EQ(held, std::vector<std::string>{});
    } else {
      ASSERT_EQ(held.size(), 1u) << ::testing::PrintToString(held);
      EXPECT_TRUE(held[0].starts_with(c.staged)) << held[0];
    }

    host.close_window();
    const auto closed = Clock::now();
    EXPECT_TRUE(no_window_left(std::chrono::seconds(1))) << "the window stayed";
    EXPECT_EQ(host.wait_exit(closed + std::chrono::seconds(2) - Clock::now()), std::optional<int>(0)) << host.errors();
    std::printf(
        "%s: ended %lld ms after the close request\n", c.name.c_str(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count()));
    EXPECT_TRUE(fs::exists(host.state_file()));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::is_empty(host.tmp())) << "the cancelled download left its staging folder";
  }
}

}  // namespace
