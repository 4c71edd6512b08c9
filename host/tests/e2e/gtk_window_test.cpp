// The GTK backend's window on a real display with a window manager: a place and size set
// just before a maximize are where leaving the maximized state returns the window, and the
// moves it reports are real moves of its outer window, never a place passed on the way.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/backend.hpp"
#include "platform/polling.hpp"

namespace {

using namespace platform;
using platform_test::holds;
using platform_test::holds_steadily;

struct Case {
  const char* name;
  bool shown_first;  // shown at creation, or hidden until after the maximize
};

TEST(GtkWindow, LeavingTheMaximizedStateReturnsToThePlaceAndSizeSetBeforeIt) {
  auto backend = make_backend();
  ASSERT_TRUE(backend->create_event_loop().ok());
  const PhysicalPosition place{200, 150};
  const PhysicalSize size{1200, 800};
  const Case cases[] = {{"a shown window", true}, {"a window shown after the maximize", false}};

  struct Outcome {
    bool maximized = false, restored = false;
    PhysicalPosition position;
    PhysicalSize size;
    std::vector<PhysicalPosition> moves;
  };
  std::vector<Outcome> outcomes(std::size(cases));
  std::optional<Monitor> monitor;
  std::thread user;

  // Runs a task on the loop thread and waits for it.
  const auto on_loop = [&](const std::function<void()>& task) {
    std::promise<void> done;
    backend->dispatch([&] {
      task();
      done.set_value();
    });
    done.get_future().get();
  };

  // Each case on its own window; the setters are called from this thread, as a command
  // would call them.
  const auto run_case = [&](const Case& c, Outcome& outcome) {
    std::mutex mutex;
    std::unique_ptr<Window> window;
    on_loop([&] {
      WindowAttributes attributes{.label = "main",
                                  .title = "Probe",
                                  .inner_size = {1600, 1000},
                                  .position = LogicalPosition{300, 200},
                                  .visible = c.shown_first};
      auto made = backend->create_window(attributes, [&](const WindowEvent& event) {
        std::lock_guard lock(mutex);
        if (event.kind == WindowEventKind::Moved) outcome.moves.push_back(event.position);
      });
      if (made) window = std::move(made).value();
    });
    if (!window) return;
    if (c.shown_first && !holds_steadily([&] { return holds(window->is_visible()); })) return;

    (void)window->set_outer_position(place);
    (void)window->set_inner_size(size);
    (void)window->maximize();
    (void)window->show();
    outcome.maximized = holds_steadily([&] { return holds(window->is_maximized()); });
    (void)window->unmaximize();
    outcome.restored = holds_steadily([&] {
      auto maximized = window->is_maximized();
      return maximized.ok() && !*maximized;
    });
    // The state is reported before the window manager has put the window back: wait for
    // the place and size to settle on what was set (or time out and report what is there).
    holds_steadily([&] {
      auto position = window->outer_position();
      auto inner = window->inner_size();
      if (position) outcome.position = *position;
      if (inner) outcome.size = *inner;
      return outcome.position == place && outcome.size == size;
    });
    // Released on the loop thread: no event reaches the handler after this.
    on_loop([&] { window.reset(); });
  };

  backend->run([&](LoopEvent) {
    monitor = backend->primary_monitor();
    user = std::thread([&] {
      for (std::size_t i = 0; i < std::size(cases); ++i) run_case(cases[i], outcomes[i]);
      backend->dispatch([&] { backend->quit(); });
    });
  });
  user.join();

  ASSERT_TRUE(monitor.has_value());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome& outcome = outcomes[i];
    EXPECT_TRUE(outcome.maximized);
    EXPECT_TRUE(outcome.restored);
    EXPECT_EQ(outcome.position, place);
    EXPECT_EQ(outcome.size, size);
    // Only the place set and the maximized place (the work area's corner), each report a change.
    for (std::size_t m = 0; m < outcome.moves.size(); ++m) {
      const PhysicalPosition at = outcome.moves[m];
      EXPECT_TRUE(at == place || at == monitor->work_position) << "a move to " << testing::PrintToString(at);
      if (m > 0) {
        EXPECT_NE(at, outcome.moves[m - 1]) << "a move reported twice";
      }
    }
    ASSERT_FALSE(outcome.moves.empty());
    EXPECT_EQ(outcome.moves.back(), place);
  }
}

}  // namespace
