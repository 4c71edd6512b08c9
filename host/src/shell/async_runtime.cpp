#include "shell/async_runtime.hpp"

#include <pthread.h>

#include <exception>

#include "support/logging.hpp"

namespace shell {

AsyncRuntime::AsyncRuntime(std::size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::spawn(std::function<void()> task, FailureHandler on_failure) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the task goes when this returns, outside the lock
    queue_.push_back(Task{std::move(task), std::move(on_failure)});
    if (idle_ < queue_.size() && workers_.size() < max_workers_) {
      workers_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
}

void AsyncRuntime::stop() {
  std::deque<Task> dropped;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    workers.swap(workers_);
  }
  stop_.request_stop();
  ready_.notify_all();
  // A dropped task's captures may answer their call as they go: outside the lock.
  dropped.clear();
  for (auto& worker : workers) worker.join();
}

void AsyncRuntime::run_guarded(const Task& task) {
  const auto report = [&task](const char* what) {
    if (task.on_failure) {
      task.on_failure(what);
    } else {
      logging::error("shell", std::string("an asynchronous task failed: ") + what);
    }
  };
  try {
    try {
      task.run();
    } catch (const std::exception& e) {
      report(e.what());
    } catch (...) {
      report("unknown exception");
    }
  } catch (...) {
    // Reporting the failure failed too (memory is short): it is dropped.
  }
}

void AsyncRuntime::work() {
  pthread_setname_np(pthread_self(), "async-worker");
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded(task);
    task = {};  // its captures go before the next wait, not while the lock is held
    lock.lock();
  }
}

}  // namespace shell
