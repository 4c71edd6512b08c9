#pragma once
// System services the host needs beside the windowing system: known folders, named threads
// with a chosen stack, the standard streams, the process's arguments and starting a program.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace platform {

// The user's local application-data folder: $XDG_DATA_HOME, else $HOME/.local/share;
// none when neither is set.
std::optional<std::filesystem::path> local_data_dir();
// The user's roaming application-data folder: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> roaming_data_dir();
std::filesystem::path temp_dir();

// A joinable thread with a name (at most 15 characters are kept) and a stack size.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();  // joins

  // Fails with the system's description when the thread cannot be created.
  static support::Result<NamedThread> spawn(const std::string& name, std::size_t stack_size,
                                            std::function<void()> body);
  void join();

  struct State;

 private:
  State* state_ = nullptr;
};

// Gives descriptors 0, 1 and 2 to /dev/null where the process was started without them, so
// that no file or connection opened later takes a standard stream's number (a display
// connection on descriptor 1 would receive every line meant for standard output). Call it
// first thing in the process, before any library opens anything.
void ensure_standard_streams();
// Whether the process was started without that standard descriptor (0, 1 or 2): it is
// /dev/null now, and what is meant for it goes nowhere.
bool started_without_stream(int fd);

// The arguments the process was started with, the program's path first.
std::vector<std::string> process_arguments();

// Starts a program directly, never through a shell; returns without waiting for it. As the
// system's "open" starts any file with a program's name, a file that its owner may not
// execute (as a ZIP archive made on Windows leaves it) is made executable for the owner.
support::Result<void> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace platform
