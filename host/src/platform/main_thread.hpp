#pragma once

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
// True on the process's main thread (the one whose id is the process id).
inline bool on_process_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }
}  // namespace platform
