#pragma once
// The shell's asynchronous runtime: a small pool of worker threads on which long-running
// commands run as tasks, so that no task waits for another and the loop thread stays free.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t max_workers = 8);
  ~AsyncRuntime();  // finishes queued tasks, then joins
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Queues a task. A worker is added when every worker is busy, up to the maximum; past
  // it tasks wait in order. Workers start on first use.
  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t max_workers_;
  bool stopping_ = false;
};

}  // namespace shell
