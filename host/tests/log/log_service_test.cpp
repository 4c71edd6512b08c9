/*
 * Exercises the log service directly, built with a console stream output, a file output that
 * rotates past a size limit, and a diagnostics stream for its own failures. The fixture opens the
 * console and diagnostics as files in a temporary folder, so every output can be read back as
 * text. Tests cover filtering at info, UTC stamps, many writers at once, a file that cannot
 * rotate, a console pipe with no reader, and a console descriptor closed before the service is
 * made. Diagnostics stay empty except where a failure is provoked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "log/log_test_support.hpp"
#include "plugins/log/log_line.hpp"
#include "plugins/log/service.hpp"

namespace {

namespace fs = std::filesystem;
using logging::Level;
using plugins::log::FileOutput;
using plugins::log::Service;
using plugins::log::Stream;
using plugins::log::StreamOutput;

// getline drops each newline; a trailing newline adds no empty entry, and a last line without one
// is still kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Appends, so a descriptor reopened on the same file adds after what is already there.
int open_for_writing(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// A service whose console, file and diagnostics all land in files of a temporary folder.
class LogService : public ::testing::Test {
 protected:
  void SetUp() override {
    console.fd = open_for_writing(folder / "console.txt");
    diagnostics.fd = open_for_writing(folder / "stderr.txt");
    ASSERT_GE(console.fd, 0);
    ASSERT_GE(diagnostics.fd, 0);
  }
  void TearDown() override {
    ::close(console.fd);
    ::close(diagnostics.fd);
  }

  // Console output comes first and the file second; limit is the file size in bytes past which the
  // file rotates.
  Service make_service(std::uint64_t limit = 50'000'000) {
    std::vector<std::unique_ptr<plugins::log::Output>> outputs;
    outputs.push_back(std::make_unique<StreamOutput>(console));
    auto file = FileOutput::open(log_path, limit);
    EXPECT_TRUE(file) << file.error();
    outputs.push_back(std::move(*file));
    // Records below info are dropped; diagnostics receives reports of output failures.
    return Service(Level::Info, std::move(outputs), diagnostics);
  }

  std::string console_text() const { return log_test::read_file(folder / "console.txt"); }
  std::string file_text() const { return log_test::read_file(log_path); }
  std::string diagnostics_text() const { return log_test::read_file(folder / "stderr.txt"); }

  log_test::TempFolder folder;
  fs::path log_path = folder / "Varenta.log";
  // -1 until SetUp opens the files; a test may swap the descriptor before make_service.
  Stream console{.fd = -1, .name = "the console", .mutex = {}};
  Stream diagnostics{.fd = -1, .name = "diagnostics", .mutex = {}};
};

TEST_F(LogService, FiltersBelowInfoAndWritesTheSameLineToBothOutputs) {
  Service service = make_service();
  const std::pair<Level, bool> levels[] = {
      {Level::Error, true}, {Level::Warn, true}, {Level::Info, true}, {Level::Debug, false}, {Level::Trace, false}};
  std::string expected_suffixes;
  for (auto [level, passes] : levels) {
    const std::string message = "at " + std::string(plugins::log::level_name(level));
    service.log({.level = level, .target = "varenta::test", .message = message});
    if (passes)
      expected_suffixes += "[varenta::test][" + std::string(plugins::log::level_name(level)) + "] " + message + "\n";
  }
  EXPECT_EQ(console_text(), file_text());
  // Removing every stamp makes the comparison independent of the clock.
  const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
  EXPECT_EQ(std::regex_replace(file_text(), stamp, ""), expected_suffixes);
  EXPECT_EQ(diagnostics_text(), "");
}

TEST_F(LogService, StampsTheUtcTimeOfTheRecord) {
  log_test::ScopedEnv zone("TZ", "LINT-14");
  ::tzset();
  Service service = make_service();
  // Formats a time_t as the service stamps lines, in UTC through gmtime_r.
  const auto stamp = [](std::time_t t) {
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "[%Y-%m-%d][%H:%M:%S]", &utc);
    return std::string(text);
  };
  // A second boundary may pass between these two readings, so either stamp is accepted.
  const std::time_t before = std::time(nullptr);
  service.log({.level = Level::Info, .target = "t", .message = "m"});
  const std::time_t after = std::time(nullptr);
  const std::string line = file_text();
  // The length shows the file holds one stamp and one record; the sample date only sets the width.
  ASSERT_EQ(line.size(), std::string("[2025-01-01][00:00:00][t][INFO] m\n").size()) << line;
  const std::string shown = line.substr(0, 22);
  EXPECT_TRUE(shown == stamp(before) || shown == stamp(after)) << shown << " " << stamp(before);
}

TEST_F(LogService, ManyThreadsEveryRecordOnceInEachOutputWithoutInterleaving) {
  Service service = make_service();
  constexpr int kThreads = 8;
  constexpr int kRecords = 1000;
  // Long lines make it likelier that writes from two threads, if mixed, break the pattern below.
  const std::string padding(300, '.');
  {
    // jthreads join when this block ends, so every record is written before the files are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRecords; ++i) {
          const std::string message = std::to_string(t) + " " + std::to_string(i) + " " + padding;
          service.log({.level = Level::Info, .target = "varenta::worker", .message = message});
        }
      });
    }
  }
  const std::regex whole(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[varenta::worker\]\[INFO\] (\d+) (\d+) \.{300})");
  for (const std::string& text : {console_text(), file_text()}) {
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), std::size_t{kThreads * kRecords});
    std::vector<int> next(kThreads, 0);  // each thread's records arrive in its own order
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      const int t = std::stoi(m[1]), i = std::stoi(m[2]);
      // Each thread's record i must follow i-1, so a lost, repeated or reordered record fails
      // here.
      ASSERT_EQ(i, next[t]) << "thread " << t;
      ++next[t];
    }
  }
  EXPECT_EQ(diagnostics_text(), "");
}

TEST_F(LogService, FileFailureIsReportedWithTheRecordAndTheLineFollowsLater) {
  // Each line here is 22 + 10 + 20 + 1 = 53 bytes, so the second line would take the file past 100
  // bytes and must rotate.
  Service service = make_service(100);
  service.log({.level = Level::Info, .target = "t", .message = std::string(20, 'a')});
  fs::remove(log_path);
  fs::create_directory(log_path);  // the next line is due to rotate, and cannot
  service.log({.level = Level::Warn, .target = "t", .message = std::string(20, 'b')});

  const std::string diagnostic = diagnostics_text();
  // The console still got the warn line; the diagnostic quotes that full line.
  const std::string b_line = lines_of(console_text()).at(1) + "\n";
  EXPECT_EQ(diagnostic, "failed to write a log record: could not delete the full log file \"" + log_path.string() +
                            "\": Is a directory (os error 21); the line waits and goes out with the next record\n"
                            "  record: " +
                            b_line);

  // With the folder gone, rotation succeeds: the waiting warn line is written before the error
  // line, and the first line went with the removed file.
  fs::remove(log_path);
  service.log({.level = Level::Error, .target = "t", .message = std::string(20, 'c')});
  EXPECT_EQ(file_text(), b_line + lines_of(console_text()).at(2) + "\n");
  EXPECT_EQ(lines_of(console_text()).size(), 3u);  // the console was never affected
}

TEST_F(LogService, ConsoleFailuresLeaveTheFileAlone) {
  std::signal(SIGPIPE, SIG_IGN);  // as the host does: a closed pipe is an error return
  int pipe_ends[2];
  // Closing the read end makes every write to the write end fail with a broken pipe.
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  ::close(pipe_ends[0]);
  ::close(console.fd);
  console.fd = pipe_ends[1];
  Service service = make_service();
  service.log({.level = Level::Info, .target = "t", .message = "to a closed pipe"});

  // The file still gets the line, and the diagnostic quotes it in full.
  const std::string line = file_text();
  EXPECT_NE(line.find("[t][INFO] to a closed pipe\n"), std::string::npos);
  EXPECT_EQ(
      diagnostics_text(),
      "failed to write a log record: could not write to the console: Broken pipe (os error 32)\n  record: " + line);
}

TEST_F(LogService, AnAbsentConsoleSwallowsTheText) {
  ::close(console.fd);  // the descriptor does not exist when the service is installed
  Service service = make_service();
  service.log({.level = Level::Info, .target = "t", .message = "nobody reads the console"});

  // A file opened later may take the number; the console output never writes to it.
  console.fd = open_for_writing(folder / "console.txt");
  service.log({.level = Level::Info, .target = "t", .message = "still nobody"});
  // Both records reach the file while the console file stays empty.
  EXPECT_EQ(lines_of(file_text()).size(), 2u);
  EXPECT_EQ(console_text(), "");
  EXPECT_EQ(diagnostics_text(), "");
}

}  // namespace
