#pragma once
// Waiting for a window system in tests over the platform contract: polls that give the loop
// thread and the window manager time to answer, and how places and sizes print in failures.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

#include "platform/backend.hpp"

namespace platform {
inline void PrintTo(const PhysicalPosition& p, std::ostream* out) { *out << p.x << "," << p.y; }
inline void PrintTo(const PhysicalSize& s, std::ostream* out) { *out << s.width << "x" << s.height; }
}  // namespace platform

namespace platform_test {

inline constexpr std::chrono::seconds kPollLimit{10};
inline constexpr std::chrono::milliseconds kPollStep{20};
inline constexpr std::chrono::milliseconds kSettleTime{500};

// Polls until the condition holds; false after ten seconds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

// Polls until the condition holds and still holds half a second later (a window manager
// answers in several steps); false after ten seconds.
inline bool holds_steadily(const std::function<bool()>& condition) {
  return eventually([&condition] {
    if (!condition()) return false;
    std::this_thread::sleep_for(kSettleTime);
    return condition();
  });
}

// Polls until the value has stayed the same for half a second (a window manager places a new
// window in several steps); false after ten seconds.
template <class T>
bool settles(const std::function<T()>& value) {
  const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
  T last = value();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
    T now = value();
    if (!(now == last)) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= kSettleTime) {
      return true;
    }
  }
  return false;
}

// A yes-or-no query that answered yes.
inline bool holds(const platform::Result<bool>& answer) { return answer.ok() && *answer; }

}  // namespace platform_test
