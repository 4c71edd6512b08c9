#include "plugins/log/outputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/system.hpp"
#include "support/os_error.hpp"

namespace plugins::log {

using support::os_error;

namespace {

// Whether the process has the stream at all: a standard stream it was started without is
// /dev/null by now, and counts as absent.
bool is_open(int fd) {
  if (platform::started_without_stream(fd)) return false;
  struct stat info {};
  return ::fstat(fd, &info) == 0;
}

}  // namespace

Stream& standard_output() {
  static Stream stream{.fd = STDOUT_FILENO, .name = "standard output", .mutex = {}};
  return stream;
}

Stream& standard_error() {
  static Stream stream{.fd = STDERR_FILENO, .name = "standard error", .mutex = {}};
  return stream;
}

// --- StreamOutput --------------------------------------------------------------------

StreamOutput::StreamOutput(Stream& stream) : stream_(stream), present_(is_open(stream.fd)) {}

support::Result<void> StreamOutput::write(std::string_view line) {
  // A descriptor that was closed at installation may since belong to some file the process
  // opened: it is never written.
  if (!present_) return {};
  int failure = 0;
  {
    std::lock_guard lock(stream_.mutex);
    failure = write_all(stream_.fd, line).error;
  }
  if (failure == 0 || failure == EBADF) return {};
  return support::error("could not write to " + std::string(stream_.name) + ": " + os_error(failure));
}

// --- FileOutput ----------------------------------------------------------------------

FileOutput::FileOutput(std::filesystem::path path, std::uint64_t max_size)
    : path_(std::move(path)), max_size_(max_size) {}

FileOutput::~FileOutput() { close_file(); }

support::Result<std::unique_ptr<FileOutput>> FileOutput::open(std::filesystem::path path, std::uint64_t max_size) {
  std::unique_ptr<FileOutput> output(new FileOutput(std::move(path), max_size));
  if (auto opened = output->open_file(); !opened) return opened.take_error();
  if (output->count_ >= max_size) {
    if (auto rotated = output->rotate(); !rotated) return rotated.take_error();
  }
  return output;
}

std::string FileOutput::quoted_path() const {
  std::string quoted = path_.string();
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  return quoted;
}

support::Result<void> FileOutput::open_file() {
  // Appending, created when missing; others may read, write and delete it meanwhile. Not
  // blocking: a pipe under the file's name would wait for a reader.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return support::error("could not open the log file " + quoted_path() + ": " + os_error(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int failure = errno;
    ::close(fd);
    return support::error("could not read the length of the log file " + quoted_path() + ": " + os_error(failure));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return support::error("could not open the log file " + quoted_path() + ": it is not a regular file");
  }
  fd_ = fd;
  count_ = static_cast<std::uint64_t>(info.st_size);
  return {};
}

void FileOutput::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

support::Result<void> FileOutput::rotate() {
  close_file();
  // A file that has vanished needs no deleting: the new one is simply created.
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && ::unlink(path_.c_str()) != 0) {
    return support::error("could not delete the full log file " + quoted_path() + ": " + os_error(errno));
  }
  return open_file();
}

support::Result<void> FileOutput::write_pending() {
  if (fd_ < 0) {
    if (auto opened = open_file(); !opened) return opened;
  }
  if (count_ > 0 && count_ + pending_.size() > max_size_) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }
  const support::WriteOutcome outcome = write_all(fd_, pending_);
  count_ += outcome.written;
  pending_.erase(0, outcome.written);
  if (outcome.error != 0) {
    // The handle may be what is broken: the next record opens the file again.
    close_file();
    return support::error("could not write to the log file " + quoted_path() + ": " + os_error(outcome.error));
  }
  return {};
}

support::Result<void> FileOutput::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  pending_.append(line);
  support::Result<void> written = write_pending();
  if (written) {
    // Keep no large buffer that a long line or an outage left behind.
    if (pending_.capacity() > kMaxPending) pending_ = std::string();
    return written;
  }
  // The line is still whole at the end of the pending text unless a partial write took
  // some of it; then what is left of it must go out to keep the file readable.
  if (pending_.size() > kMaxPending && pending_.size() > line.size()) {
    pending_.resize(pending_.size() - line.size());
    return support::error(written.error() + "; the line is dropped from the log file, which has " +
                          std::to_string(pending_.size()) + " bytes waiting already");
  }
  return support::error(written.error() + "; the line waits and goes out with the next record");
}

}  // namespace plugins::log
