#pragma once
// The shell's asynchronous runtime: a small pool of worker threads on which long-running
// commands run as tasks, so that no task waits for another and the loop thread stays free.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace shell {

class AsyncRuntime {
 public:
  // Told the text of an exception that escaped a task.
  using FailureHandler = std::function<void(std::string message)>;

  explicit AsyncRuntime(std::size_t max_workers = 8);
  ~AsyncRuntime();  // stop()
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Queues a task. A worker is added when every worker is busy, up to the maximum; past
  // it tasks wait in order. Workers start on first use. An exception that escapes the task
  // goes to `on_failure` (to the log when there is none) and the worker goes on. After
  // stop() the task is dropped.
  void spawn(std::function<void()> task, FailureHandler on_failure = {});

  // Requested by stop(): work that can take long (a transfer) watches it and gives up.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Takes no more tasks, drops the queued ones, requests the stop and joins every worker,
  // so that when it returns no task runs any more. Loop thread only; later calls do nothing.
  void stop();

 private:
  struct Task {
    std::function<void()> run;
    FailureHandler on_failure;
  };
  void work();
  static void run_guarded(const Task& task);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t max_workers_;
  bool stopping_ = false;
  std::stop_source stop_;
};

}  // namespace shell
