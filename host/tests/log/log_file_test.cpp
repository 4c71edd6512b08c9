/*
 * Tests FileOutput, the log's file writer, against real files in a temporary folder: where it
 * appends or starts a new file at the size limit, how lines that fail to be written are kept and
 * written later, how much such text it holds, and what it refuses to open. Helpers build sparse
 * files of a given size, read a file's inode or tail, and use the process file-size limit to make
 * every growing write fail.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "log/log_test_support.hpp"
#include "plugins/log/outputs.hpp"

namespace {

namespace fs = std::filesystem;
using plugins::log::FileOutput;

constexpr std::uint64_t kLimit = 50'000'000;

// A file of the given length that takes no space on disk.
void make_sparse(const fs::path& path, std::uint64_t size) {
  log_test::write_file(path, "");
  // Extending with resize_file adds zero bytes that file systems with sparse support store without
  // allocating blocks, so a file at the 50 MB limit costs no disk space.
  fs::resize_file(path, size);
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::string tail_of(const fs::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(static_cast<std::streamoff>(size < n ? 0 : size - n));
  std::string tail(std::min(size, n), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  return tail;
}

// Every write that would grow a file fails ("File too large") while this exists: the log
// file stays a regular file that cannot be written.
class NoFileGrowth {
 public:
  // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending the
  // test process; only the soft limit drops to zero, keeping the hard limit so the destructor can
  // raise it again.
  NoFileGrowth() : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit none{0, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  // Undone in reverse order: the limit is restored before the earlier signal handler comes back.
  ~NoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // Not copyable, since each copy would restore the limit and the handler again when destroyed.
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  void (*previous_)(int);
  rlimit saved_{};
};

std::unique_ptr<FileOutput> open_output(const fs::path& path, std::uint64_t limit) {
  auto output = FileOutput::open(path, limit);
  EXPECT_TRUE(output) << output.error();
  return output ? std::move(*output) : nullptr;
}

class LogFile : public ::testing::Test {
 protected:
  log_test::TempFolder folder;
  fs::path path = folder / "Varenta.log";
};

TEST_F(LogFile, FileAtInstallationIsAppendedToOrReplacedAtTheLimit) {
  struct Case {
    std::optional<std::uint64_t> existing;  // none: no file yet
    bool replaced;
  };
  const std::string line = "[2025-01-01][00:00:00][t][INFO] first\n";
  // The cases straddle the limit: a file of kLimit - line.size() bytes is kept because the line
  // brings it to exactly kLimit, while one already at or over kLimit is emptied when the output
  // opens.
  const Case cases[] = {{std::nullopt, false},         {0, false},     {100, false},
                        {kLimit - line.size(), false}, {kLimit, true}, {kLimit + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing ? std::to_string(*c.existing) : "missing");
    fs::remove(path);
    if (c.existing) make_sparse(path, *c.existing);

    auto output = open_output(path, kLimit);
    ASSERT_TRUE(output);
    // Rotation happens at installation, before any record.
    EXPECT_EQ(fs::file_size(path), c.replaced ? 0 : c.existing.value_or(0));

    ASSERT_TRUE(output->write(line));
    const std::uint64_t kept = c.replaced ? 0 : c.existing.value_or(0);
    EXPECT_EQ(fs::file_size(path), kept + line.size());
    EXPECT_EQ(tail_of(path, line.size()), line);
  }
}

TEST_F(LogFile, FileReachesExactlyTheLimitAndTheNextLineStartsANewOne) {
  const std::string line = "[2025-01-01][00:00:00][t][INFO] fills the file to the byte\n";
  make_sparse(path, kLimit - line.size());
  auto output = open_output(path, kLimit);
  ASSERT_TRUE(output);
  // Comparing inodes shows that the write which fills the file to the byte did not start a new
  // one.
  const ino_t first = inode_of(path);

  ASSERT_TRUE(output->write(line));
  EXPECT_EQ(fs::file_size(path), kLimit);
  EXPECT_EQ(inode_of(path), first);

  const std::string next = "[2025-01-01][00:00:01][t][INFO] next\n";
  ASSERT_TRUE(output->write(next));
  // The file at the limit is replaced rather than grown, so it now holds only the new line.
  EXPECT_EQ(log_test::read_file(path), next);
}

TEST_F(LogFile, LineLongerThanTheLimitGoesWholeIntoAnEmptyFile) {
  auto output = open_output(path, 100);
  ASSERT_TRUE(output);
  const std::string huge = std::string(250, 'x') + "\n";
  // With a limit of 100, a 251-byte line is neither cut nor refused when the file is empty; the
  // following line finds the file over the limit and starts a new one.
  ASSERT_TRUE(output->write(huge));
  EXPECT_EQ(log_test::read_file(path), huge);

  ASSERT_TRUE(output->write("after\n"));
  EXPECT_EQ(log_test::read_file(path), "after\n");
}

TEST_F(LogFile, FileDeletedBehindTheServicesBackBeforeADueRotation) {
  auto output = open_output(path, 100);
  ASSERT_TRUE(output);
  // Each line is 60 bytes, so the second would take the file to 120, past the limit of 100, and
  // rotation is due.
  const std::string line = std::string(59, 'a') + "\n";
  ASSERT_TRUE(output->write(line));
  // The next write must cope with the file having vanished: it creates the file anew, holding only
  // the new line.
  fs::remove(path);

  const std::string next = std::string(59, 'b') + "\n";
  auto written = output->write(next);
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(log_test::read_file(path), next);
}

TEST_F(LogFile, FailedLinesWaitAndArriveInOrderOnceWritingWorksAgain) {
  struct Case {
    const char* name;
    bool needs_unprivileged;  // permission bits bind no one running as root
    std::function<void(const fs::path& file)> before_open;
    std::function<void(const fs::path& file)> break_it;  // after the first line
    std::function<void(const fs::path& file)> restore;
    const char* cause;
    std::string expected;  // the file at the end
  };
  // Each line is 60 bytes against a limit of 100, so writing b after a makes rotation due, which
  // is the moment the first and third cases break.
  const std::string a = std::string(59, 'a') + "\n", b = std::string(59, 'b') + "\n", c = std::string(59, 'c') + "\n",
                    d = std::string(59, 'd') + "\n";
  const auto nothing = [](const fs::path&) {};
  // Declared outside the table so the second case's lambdas can switch the file-size limit on
  // before opening and off again at restore.
  std::optional<NoFileGrowth> no_growth;
  const Case cases[] = {
      {"a folder in the file's place when rotation is due", false, nothing,
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       [](const fs::path& file) { fs::remove(file); }, "Is a directory", b + c + d},
      {"every write fails", false, [&](const fs::path&) { no_growth.emplace(); }, nothing,
       [&](const fs::path&) { no_growth.reset(); }, "File too large", a + b + c + d},
      {"an unwritable log folder when rotation is due", true, nothing,
       [](const fs::path& file) { fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec); },
       [](const fs::path& file) { fs::permissions(file.parent_path(), fs::perms::owner_all); }, "Permission denied",
       b + c + d},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.needs_unprivileged && ::geteuid() == 0) continue;
    log_test::TempFolder here;
    const fs::path file = here / "Varenta.log";
    test.before_open(file);
    auto output = open_output(file, 100);
    ASSERT_TRUE(output);

    static_cast<void>(output->write(a));  // fails already where every write fails
    test.break_it(file);
    for (const std::string* line : {&b, &c}) {
      auto failed = output->write(*line);
      // Each failure's text names the file, the system's cause and that the line is kept for
      // later.
      ASSERT_FALSE(failed);
      EXPECT_NE(failed.error().find(file.string()), std::string::npos) << failed.error();
      EXPECT_NE(failed.error().find(test.cause), std::string::npos) << failed.error();
      EXPECT_NE(failed.error().find("the line waits and goes out with the next record"), std::string::npos);
    }
    test.restore(file);
    auto recovered = output->write(d);
    EXPECT_TRUE(recovered) << recovered.error();
    // The waiting lines go out in order together with d. Where rotation was due, a is not in the
    // new file, so it holds b, c and d; in the second case nothing was ever written, so all four
    // arrive together even past the limit.
    EXPECT_EQ(log_test::read_file(file), test.expected);
  }
}

TEST_F(LogFile, PendingTextIsBoundedByDroppingNewLines) {
  // Every write fails from the start, so each line below is either kept waiting or dropped.
  std::optional<NoFileGrowth> no_growth(std::in_place);
  auto output = open_output(path, kLimit);
  ASSERT_TRUE(output);

  const std::string big = std::string(700 * 1024, 'a') + "\n";
  const std::string over = std::string(400 * 1024, 'b') + "\n";
  const std::string small = "small\n";
  EXPECT_FALSE(output->write(big));
  // With the 700 KiB line already waiting, another 400 KiB would exceed the bound on waiting text,
  // so this line is dropped while the small one after it still fits.
  auto dropped = output->write(over);
  ASSERT_FALSE(dropped);
  EXPECT_NE(dropped.error().find("the line is dropped from the log file"), std::string::npos) << dropped.error();
  EXPECT_FALSE(output->write(small));

  no_growth.reset();
  ASSERT_TRUE(output->write("last\n"));
  EXPECT_EQ(log_test::read_file(path), big + small + "last\n");
}

TEST_F(LogFile, InstallationFailuresNameTheFileAndTheCause) {
  fs::create_directory(path);
  auto output = FileOutput::open(path, kLimit);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "could not open the log file \"" + path.string() + "\": Is a directory (os error 21)");
}

// A pipe or a device under the log file's name is refused at once, and left as it is: a
// pipe without a reader would block the opening for ever.
TEST_F(LogFile, OnlyARegularFileIsTaken) {
  const fs::path pipe = folder / "pipe.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path device = folder / "device.log";
  fs::create_symlink("/dev/null", device);

  struct Case {
    const char* name;
    fs::path path;
    bool with_reader;
    std::string error;
  };
  const Case cases[] = {
      {"a pipe without a reader", pipe, false, "No such device or address (os error 6)"},
      {"a pipe with a reader", pipe, true, "it is not a regular file"},
      {"a link to a device", device, false, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening a pipe's read end blocks until a writer appears unless O_NONBLOCK is given; this end
    // lets the output's own opening find a reader.
    const int read_end = c.with_reader ? ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    // Bounded: an opening that blocks is left behind in its thread.
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto answer = outcome->get_future();
    // The promise is shared so that a thread left blocked still owns it after the test moves on.
    std::thread([outcome, path = c.path] {
      auto output = FileOutput::open(path, kLimit);
      outcome->set_value(output ? "opened" : output.error());
    }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the opening blocks";
    EXPECT_EQ(answer.get(), "could not open the log file \"" + c.path.string() + "\": " + c.error);
    if (read_end >= 0) ::close(read_end);
  }
  // Refusing leaves the pipe a pipe and the link pointing where it did.
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
  EXPECT_EQ(fs::read_symlink(device), "/dev/null");
}

}  // namespace
