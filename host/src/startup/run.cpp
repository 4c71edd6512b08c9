#include "startup/run.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/system.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "startup/create_context.hpp"

namespace startup {
namespace detail {
namespace {

// The program's one decision on failures: every failure of start-up and of the run ends
// here, with its report on standard error and exit code 101. A failure to create the
// context ends the process at once, without unwinding the main thread; every other one
// has unwound to here.
constexpr int kFailureExitCode = 101;

[[noreturn]] void fail(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::exit(kFailureExitCode);
}

[[noreturn]] void fail_at_once(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::_Exit(kFailureExitCode);
}

std::string report_of(const shell::RunError& failure) {
  switch (failure.kind) {
    case shell::RunError::Kind::Build:
      break;
    case shell::RunError::Kind::WindowSetup:
      return std::string("Failed to setup app: ") + failure.what();
    case shell::RunError::Kind::Handler:
      return std::string("the event loop's handler failed: ") + failure.what();
  }
  return std::string("error while running the application: ") + failure.what();
}

}  // namespace

shell::Builder make_builder() { return make_builder_with(plugins::updater::Builder()); }

shell::Builder make_builder_with(plugins::updater::Builder updater) {
  shell::Builder builder;
  builder.plugin(plugins::window_state::Builder().with_state_flags(plugins::window_state::kAllFlags).build());
  builder.plugin(updater.build());
  builder.plugin(plugins::log::Builder()
                     .level(logging::Level::Info)
                     .clear_targets()
                     .target({.kind = plugins::log::Target::Kind::Stdout})
                     .target({.kind = plugins::log::Target::Kind::LogDir})
                     .max_file_size(50'000'000)
                     .build());
  return builder;
}

void run_with(RunOptions options) {
  // A closed standard stream must not end the process: writes to it fail and are dropped.
  std::signal(SIGPIPE, SIG_IGN);

  shell::Builder builder = options.make_builder();

  // The thread hands back the context or the report of its failure.
  std::optional<config::Context> context;
  std::string context_failure;
  auto thread = platform::NamedThread::spawn(kContextThreadName, options.context_stack, [&] {
    try {
      context.emplace(options.create_context(options.assets));
    } catch (const std::exception& e) {
      context_failure = std::string("thread '") + kContextThreadName + "' failed: " + e.what();
    } catch (...) {
      context_failure = std::string("thread '") + kContextThreadName + "' failed";
    }
  });
  if (!thread) fail("unable to create thread with 8MiB stack: " + thread.error());
  thread->join();
  if (!context) fail_at_once(context_failure + "\nthe generated application context failed during creation");

  int code = 0;
  try {
    code = builder.run(std::move(*context), options.make_backend(), std::move(options.callback));
  } catch (const shell::RunError& e) {
    fail(report_of(e));
  } catch (const platform::LoopFailure& e) {
    fail("error in " + e.where + ": " + e.what());
  } catch (const std::exception& e) {
    fail(std::string("error while running the application: ") + e.what());
  }
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace detail

}  // namespace startup
