#pragma once
// The outputs of the log service: a standard stream, and a log file capped at a size, which
// is deleted and started anew when the next line would take it past the cap.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/write_all.hpp"

namespace plugins::log {

using support::write_all;

class Output {
 public:
  virtual ~Output() = default;
  // Writes one formatted line. The error says what failed, why, and what became of the line.
  virtual support::Result<void> write(std::string_view line) = 0;
};

// A file descriptor that several threads write whole lines to, one at a time.
struct Stream {
  int fd;
  std::string_view name;
  std::mutex mutex;
};
Stream& standard_output();
Stream& standard_error();

// Writes each line to a stream under the stream's lock. A stream the process does not have
// (started without it, closed at installation, or gone since) takes every line and drops it.
class StreamOutput final : public Output {
 public:
  explicit StreamOutput(Stream& stream);
  support::Result<void> write(std::string_view line) override;

 private:
  Stream& stream_;
  bool present_;
};

// The log file, open for appending, with the byte count kept in memory: the file's length
// is read only when it is opened. What could not be written stays pending and goes out
// ahead of the next line.
class FileOutput final : public Output {
 public:
  // While writing fails, a line that would grow the pending text past this is dropped.
  static constexpr std::size_t kMaxPending = 1 << 20;

  // Opens (creating) the file and rotates it at once when it already holds max_size bytes
  // or more. Only a regular file is taken: a pipe or a device under the file's name fails
  // without waiting for a reader.
  static support::Result<std::unique_ptr<FileOutput>> open(std::filesystem::path path, std::uint64_t max_size);
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  support::Result<void> write(std::string_view line) override;

 private:
  FileOutput(std::filesystem::path path, std::uint64_t max_size);
  support::Result<void> open_file();
  support::Result<void> rotate();
  support::Result<void> write_pending();
  void close_file();
  std::string quoted_path() const;

  std::mutex mutex_;
  const std::filesystem::path path_;
  const std::uint64_t max_size_;
  int fd_ = -1;
  std::uint64_t count_ = 0;
  std::string pending_;
};

}  // namespace plugins::log
