// The end of the application while tasks run and wait on the asynchronous runtime, and a
// task that throws: its call is rejected with the error's text and the host goes on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "harness.hpp"

namespace {

using bridge_test::Answer;
using bridge_test::Harness;
using nlohmann::json;
using namespace std::chrono_literals;

// Counts the tasks that run, and notes how many still ran when the exit event came.
class ExitWatch final : public shell::Plugin {
 public:
  std::string_view name() const override { return "exit-watch"; }
  void on_run_event(shell::PluginHost&, const shell::RunEvent& event) override {
    if (event.kind == shell::RunEventKind::Exit) running_at_exit = running.load();
  }
  static inline std::atomic<int> running{0};
  static inline std::atomic<int> started{0};
  static inline int running_at_exit = -1;
};

std::unique_ptr<Harness> harness_with(std::unique_ptr<shell::Plugin> plugin, std::vector<std::string> granted = {}) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::move(plugin));
  return std::make_unique<Harness>(granted, std::move(plugins));
}

TEST(Shutdown, TheLoopsEndDropsQueuedTasksAndJoinsRunningOnesBeforeTheExitEvent) {
  auto h = harness_with(std::make_unique<ExitWatch>());
  constexpr int kTasks = 64;  // far more than there are workers: most wait in the queue
  h->run([&] {
    for (int i = 0; i < kTasks; ++i) {
      h->app().spawn([&app = h->app()] {
        ++ExitWatch::started;
        ++ExitWatch::running;
        std::this_thread::sleep_for(20ms);
        // What a save does: every open window by its label.
        for (const auto& label : app.window_labels()) (void)app.get_window(label);
        --ExitWatch::running;
      });
    }
    while (ExitWatch::started == 0) std::this_thread::sleep_for(1ms);
  });
  EXPECT_EQ(ExitWatch::running_at_exit, 0) << "tasks still ran when the plugins got the exit event";
  EXPECT_LT(ExitWatch::started, kTasks) << "the queued tasks ran after the loop had ended";
  // The application goes; no task is left to reach its window table.
  h.reset();
  EXPECT_EQ(ExitWatch::running, 0);
}

TEST(Shutdown, TheLoopsEndStopsWhatATaskWaitsFor) {
  Harness h;
  std::atomic<bool> waiting{false}, released{false};
  h.run([&] {
    h.app().spawn([&app = h.app(), &waiting, &released] {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      waiting = true;
      // Like a transfer to a server that never answers: only the stop ends it.
      wake.wait(lock, app.stop_token(), [] { return false; });
      released = true;
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
  });
  EXPECT_TRUE(released);
}

// A command whose task throws what the call names, and one that answers.
class ThrowingPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "throwing"; }
  bool has_command(std::string_view command) const override { return command == "run" || command == "echo"; }
  void invoke(shell::PluginHost& app, shell::Invoke invoked) override {
    if (invoked.command == "echo") {
      app.spawn(std::move(invoked), [](const shell::Invoke& call) { call.resolve(call.args); });
      return;
    }
    app.spawn(std::move(invoked), [](const shell::Invoke& call) {
      const std::string what = call.args.value("throw", "");
      if (what == "bad_alloc") throw std::bad_alloc();
      if (what == "runtime_error") throw std::runtime_error("the release description is too large");
      throw 42;
    });
  }
};

TEST(Shutdown, ATaskThatThrowsRejectsItsCallWithTheErrorsTextAndTheHostGoesOn) {
  auto h = harness_with(std::make_unique<ThrowingPlugin>(), {"plugin:throwing|run", "plugin:throwing|echo"});
  h->run([&] {
    struct Case {
      std::string thrown;
      std::string answer;
    };
    const std::vector<Case> cases = {
        {"runtime_error", "the release description is too large"},
        {"bad_alloc", "std::bad_alloc"},
        {"int", "unknown exception"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.thrown);
      const Answer answer = h->call("plugin:throwing|run", json{{"throw", c.thrown}});
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, "error");
      EXPECT_EQ(answer.body, c.answer);
    }
    // A task without a call to answer: its failure is logged, and the workers go on.
    h->app().spawn([] { throw std::runtime_error("nobody asked"); });
    EXPECT_EQ(h->call("plugin:throwing|echo", json{{"n", 1}}).json(), json({{"n", 1}}));
  });
}

}  // namespace
