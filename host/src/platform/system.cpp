/*
 * Implements the host's system services with POSIX calls. Known folders come from XDG variables. A
 * NamedThread keeps a heap State that carries the name and body to the new thread and is deleted
 * by join, which the destructor and move assignment call. Missing standard descriptors are filled
 * with /dev/null and marked in a bit set. Arguments are read from /proc/self/cmdline, and programs
 * are started with posix_spawn.
 */
#include "platform/system.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/os_error.hpp"

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {
std::optional<fs::path> xdg_dir(const char* variable, const char* home_relative) {
  // An empty variable counts as unset: with XDG_DATA_HOME empty and HOME set to h, the result is
  // h/.local/share.
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
    return fs::path(value);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / home_relative;
  }
  return std::nullopt;
}
}  // namespace

std::optional<fs::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
fs::path temp_dir() { return fs::temp_directory_path(); }

// --- NamedThread ---------------------------------------------------------------------

struct NamedThread::State {
  pthread_t handle{};
  std::string name;
  std::function<void()> body;
  bool joined = false;
};

namespace {
void* thread_main(void* arg) {
  auto* state = static_cast<NamedThread::State*>(arg);
  // Linux keeps at most 15 characters of a thread name, so the name is cut to fit; the call's
  // result is ignored.
  pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  state->body();
  return nullptr;
}
}  // namespace

NamedThread::NamedThread(NamedThread&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // The thread held before is joined first, so assigning over a running NamedThread blocks until
    // its body returns.
    join();
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

NamedThread::~NamedThread() { join(); }

support::Result<NamedThread> NamedThread::spawn(const std::string& name, std::size_t stack_size,
                                                std::function<void()> body) {
  // The state is on the heap so that the address given to the new thread stays valid when the
  // NamedThread is moved.
  auto* state = new State{.name = name, .body = std::move(body)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  // A thread is created only if the stack size was accepted. On either failure no thread has seen
  // the state, so deleting it is the only cleanup.
  if (rc == 0) rc = pthread_create(&state->handle, &attr, &thread_main, state);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete state;
    return support::error(support::os_error(rc));
  }
  NamedThread thread;
  thread.state_ = state;
  return thread;
}

void NamedThread::join() {
  if (state_ == nullptr) return;
  // join on an empty or moved-from object returns at once, because state_ is cleared after every
  // join.
  if (!state_->joined) {
    pthread_join(state_->handle, nullptr);
    state_->joined = true;
  }
  delete state_;
  state_ = nullptr;
}

// --- Standard streams ----------------------------------------------------------------

namespace {
std::atomic<unsigned> streams_started_without{0};  // one bit per descriptor 0, 1, 2
}  // namespace

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Those below it are valid by now, so this takes the number itself. Not closed on
    // exec: a started program gets valid standard streams too.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) continue;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    // One bit per descriptor that was filled here: a missing standard output sets bit 1, value 2.
    streams_started_without |= 1U << fd;
  }
}

bool started_without_stream(int fd) { return fd >= 0 && fd <= 2 && (streams_started_without.load() & (1U << fd)) != 0; }

// --- Process -------------------------------------------------------------------------

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.emplace_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  // Each argument normally ends in a NUL byte; this keeps a last argument that has none.
  if (start < all.size()) args.emplace_back(all.substr(start));
  return args;
}

support::Result<void> spawn_process(const fs::path& program, const std::vector<std::string>& arguments) {
  struct stat info {};
  // Only a regular file without the owner's execute bit is changed. A failing stat is not an error
  // here; posix_spawn then reports the problem.
  if (::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0 &&
      ::chmod(program.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0) {
    const int code = errno;
    return support::error(support::os_error(code));
  }
  std::vector<std::string> argv_storage;
  argv_storage.reserve(arguments.size() + 1);
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_storage.size() + 1);
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error code instead of setting errno. The program path also serves as
  // argv[0].
  int rc = posix_spawn(&pid, argv_storage[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return support::error(support::os_error(rc));
  return {};
}

}  // namespace platform
