// What every backend answers the same, whichever thread asks: a destroyed window refuses its
// setters and queries, setters called from any thread are carried out on the loop thread and
// the events they cause arrive there, in order, after the call has returned, and monitors and
// work areas fit together. Each case runs once from the loop thread and once from a worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/backend.hpp"
#include "platform/polling.hpp"

namespace {

using namespace platform;
using namespace std::chrono_literals;

enum class From { Loop, Worker };

std::string name_of(const testing::TestParamInfo<From>& info) {
  return info.param == From::Loop ? "FromTheLoopThread" : "FromAWorker";
}

using platform_test::eventually;
using platform_test::holds;
using platform_test::settles;

bool inside(const Monitor& m) {
  return m.work_position.x >= m.position.x && m.work_position.y >= m.position.y &&
         std::int64_t{m.work_position.x} + m.work_size.width <= std::int64_t{m.position.x} + m.size.width &&
         std::int64_t{m.work_position.y} + m.work_size.height <= std::int64_t{m.position.y} + m.size.height;
}

bool same(const Monitor& a, const Monitor& b) {
  return a.name == b.name && a.position == b.position && a.size == b.size && a.work_position == b.work_position &&
         a.work_size == b.work_size && a.scale_factor == b.scale_factor;
}

// An event as the handler saw it: on which thread, and whether the call that caused it had
// returned. That is only known for calls on the loop thread, which is busy until they return;
// an event for a worker's call arrives on the loop thread, so never inside the worker's call.
struct Seen {
  WindowEvent event;
  bool on_loop = false;
  bool after_return = false;
};

class Conformance : public testing::TestWithParam<From> {
 protected:
  // Runs the loop on this thread (the process's main thread) and the script on a driver
  // thread; returns once the script has ended and the window has been released.
  void run(const std::function<void()>& script) {
    backend_ = make_backend();
    ASSERT_TRUE(backend_->create_event_loop().ok());
    std::thread driver;
    backend_->run([&](LoopEvent) {
      driver = std::thread([&] {
        script();
        on_loop([&] { window_.reset(); });
        backend_->dispatch([&] { backend_->quit(); });
      });
    });
    driver.join();
  }

  // Runs a task on the loop thread and waits for it.
  void on_loop(const std::function<void()>& task) {
    std::promise<void> done;
    backend_->dispatch([&] {
      task();
      done.set_value();
    });
    done.get_future().get();
  }

  // Runs the calls on the thread this case is for.
  void from(const std::function<void()>& calls) {
    if (GetParam() == From::Loop) {
      on_loop(calls);
    } else {
      calls();
    }
  }

  // Opens a shown window and waits until the window manager has placed it.
  Window& open(PhysicalPosition place, PhysicalSize size, std::optional<LogicalSize> min_size = std::nullopt,
               std::optional<LogicalSize> max_size = std::nullopt) {
    on_loop([&] {
      WindowAttributes attributes{
          .label = "main",
          .title = "Conformance",
          .inner_size = {static_cast<double>(size.width), static_cast<double>(size.height)},
          .min_inner_size = min_size,
          .max_inner_size = max_size,
          .position = LogicalPosition{static_cast<double>(place.x), static_cast<double>(place.y)}};
      auto made = backend_->create_window(attributes, [this](const WindowEvent& event) {
        std::lock_guard lock(mutex_);
        seen_.push_back({event, backend_->on_loop_thread(), returned_.load()});
      });
      EXPECT_TRUE(made.ok());
      if (made) window_ = std::move(made).value();
    });
    EXPECT_TRUE(eventually([&] { return holds(window_->is_visible()); }));
    settles<std::pair<PhysicalPosition, PhysicalSize>>([&] {
      return std::pair{window_->outer_position().ok() ? *window_->outer_position() : PhysicalPosition{},
                       window_->inner_size().ok() ? *window_->inner_size() : PhysicalSize{}};
    });
    std::lock_guard lock(mutex_);
    seen_.clear();
    return *window_;
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count(WindowEventKind kind) const {
    std::size_t n = 0;
    for (const auto& s : seen()) n += s.event.kind == kind ? 1 : 0;
    return n;
  }
  // Marks the case's calls as returned: events that follow were caused by them.
  void returned() { returned_ = true; }

  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Window> window_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::atomic<bool> returned_{false};
};

INSTANTIATE_TEST_SUITE_P(Backend, Conformance, testing::Values(From::Loop, From::Worker), name_of);

TEST_P(Conformance, ADestroyedWindowRefusesItsSettersAndQueries) {
  run([&] {
    Window& window = open({100, 100}, {640, 480});
    from([&] {
      window.destroy();
      returned();
    });
    ASSERT_TRUE(eventually([&] { return count(WindowEventKind::Destroyed) == 1; }));

    struct Operation {
      const char* name;
      std::function<Result<void>(Window&)> call;
    };
    const auto query = [](auto member) {
      return [member](Window& w) -> Result<void> {
        auto answer = (w.*member)();
        if (!answer) return support::error(answer.error());
        return {};
      };
    };
    const Operation operations[] = {
        {"set_decorations", [](Window& w) { return w.set_decorations(false); }},
        {"set_outer_position",
         [](Window& w) {
           return w.set_outer_position({10, 10});
         }},
        {"set_inner_size",
         [](Window& w) {
           return w.set_inner_size({300, 200});
         }},
        {"maximize", [](Window& w) { return w.maximize(); }},
        {"unmaximize", [](Window& w) { return w.unmaximize(); }},
        {"set_fullscreen", [](Window& w) { return w.set_fullscreen(true); }},
        {"show", [](Window& w) { return w.show(); }},
        {"set_focus", [](Window& w) { return w.set_focus(); }},
        {"inner_size", query(&Window::inner_size)},
        {"outer_size", query(&Window::outer_size)},
        {"inner_position", query(&Window::inner_position)},
        {"outer_position", query(&Window::outer_position)},
        {"is_maximized", query(&Window::is_maximized)},
        {"is_minimized", query(&Window::is_minimized)},
        {"is_visible", query(&Window::is_visible)},
        {"is_decorated", query(&Window::is_decorated)},
        {"is_fullscreen", query(&Window::is_fullscreen)},
        {"is_focused", query(&Window::is_focused)},
        {"is_resizable", query(&Window::is_resizable)},
        {"is_always_on_top", query(&Window::is_always_on_top)},
    };
    from([&] {
      for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        const auto answer = operation.call(window);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "the window is destroyed");
      }
      window.destroy();  // a second time: nothing happens
    });
    std::this_thread::sleep_for(300ms);
    const auto events = seen();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.kind, WindowEventKind::Destroyed);
    EXPECT_TRUE(events[0].on_loop);
    if (GetParam() == From::Loop) {
      EXPECT_TRUE(events[0].after_return);
    }
  });
}

TEST_P(Conformance, SettersReportTheirEventsOnTheLoopThreadInOrderAfterTheyReturn) {
  run([&] {
    const auto primary = backend_->primary_monitor();
    ASSERT_TRUE(primary.has_value());
    const PhysicalPosition origin = primary->work_position;
    Window& window = open({origin.x + 100, origin.y + 100}, {640, 480});
    const PhysicalPosition place{origin.x + 150, origin.y + 120};
    const PhysicalSize size{700, 500};
    from([&] {
      EXPECT_TRUE(window.set_outer_position(place).ok());
      EXPECT_TRUE(window.set_inner_size(size).ok());
      returned();
    });
    ASSERT_TRUE(eventually([&] {
      auto position = window.outer_position();
      auto inner = window.inner_size();
      return position && *position == place && inner && *inner == size && count(WindowEventKind::Moved) > 0 &&
             count(WindowEventKind::Resized) > 0;
    }));
    const auto events = seen();
    std::size_t moved = events.size(), resized = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      EXPECT_TRUE(e.on_loop) << "event " << i << " off the loop thread";
      if (GetParam() == From::Loop) {
        EXPECT_TRUE(e.after_return) << "event " << i << " before the setter returned";
      }
      if (e.event.kind == WindowEventKind::Moved && e.event.position == place && moved == events.size()) moved = i;
      if (e.event.kind == WindowEventKind::Resized && e.event.size == size && resized == events.size()) resized = i;
    }
    ASSERT_LT(moved, events.size()) << "no move to the place set";
    ASSERT_LT(resized, events.size()) << "no resize to the size set";
    EXPECT_LE(moved, resized) << "the resize was reported before the move that was set first";
  });
}

// A size with an empty side, or one past what the windowing system holds, is given as the
// nearest size the window takes: its minimum or its maximum.
TEST_P(Conformance, EmptyAndHugeSizesGiveTheWindowItsLimits) {
  run([&] {
    const PhysicalSize minimum{200, 150}, maximum{900, 700};
    Window& window = open({100, 100}, {640, 480}, LogicalSize{200, 150}, LogicalSize{900, 700});
    struct Case {
      PhysicalSize requested, given;
    };
    const Case cases[] = {{{0, 0}, minimum},
                          {{0xFFFFFFFFu, 0xFFFFFFFFu}, maximum},
                          {{500, 0}, {500, minimum.height}},
                          {{0, 100000}, {minimum.width, maximum.height}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.requested));
      from([&] { EXPECT_TRUE(window.set_inner_size(c.requested).ok()); });
      EXPECT_TRUE(eventually([&] {
        auto inner = window.inner_size();
        return inner && *inner == c.given;
      }));
      EXPECT_TRUE(eventually([&] {
        const auto events = seen();
        return !events.empty() && events.back().event.kind == WindowEventKind::Resized &&
               events.back().event.size == c.given;
      })) << "no resize to "
          << testing::PrintToString(c.given);
    }
  });
}

TEST_P(Conformance, MonitorsAndWorkAreasFitTogether) {
  run([&] {
    Window& window = open({100, 100}, {640, 480});
    from([&] {
      const auto monitors = backend_->available_monitors();
      ASSERT_FALSE(monitors.empty());
      const auto primary = backend_->primary_monitor();
      ASSERT_TRUE(primary.has_value());
      bool listed = false;
      for (const auto& m : monitors) {
        SCOPED_TRACE(m.name);
        listed = listed || same(m, *primary);
        EXPECT_GT(m.size.width, 0u);
        EXPECT_GT(m.size.height, 0u);
        EXPECT_GT(m.work_size.width, 0u);
        EXPECT_GT(m.work_size.height, 0u);
        EXPECT_GT(m.scale_factor, 0.0);
        EXPECT_TRUE(inside(m)) << "the work area is not inside its monitor";
      }
      EXPECT_TRUE(listed) << "the primary monitor is not among the available ones";
    });
    // The window's monitor is one of them.
    ASSERT_TRUE(eventually([&] { return window.current_monitor().has_value(); }));
    const auto current = window.current_monitor();
    const auto monitors = backend_->available_monitors();
    EXPECT_TRUE(std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return same(m, *current); }));
  });
}

}  // namespace
