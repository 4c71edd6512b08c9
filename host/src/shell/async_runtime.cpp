#include "shell/async_runtime.hpp"

#include <pthread.h>

namespace shell {

AsyncRuntime::AsyncRuntime(std::size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

AsyncRuntime::~AsyncRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void AsyncRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && workers_.size() < max_workers_) {
      workers_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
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
    task();
    lock.lock();
  }
}

}  // namespace shell
