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

[[noreturn]] void fail(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::exit(101);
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

  std::optional<config::Context> context;
  auto thread = platform::NamedThread::spawn(kContextThreadName, options.context_stack, [&] {
    try {
      context.emplace(options.create_context(options.assets));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, e.what());
      std::fprintf(stderr, "the generated application context failed during creation\n");
      std::fflush(stderr);
      std::_Exit(101);
    } catch (...) {
      std::fprintf(stderr, "thread '%s' failed\n", kContextThreadName);
      std::fprintf(stderr, "the generated application context failed during creation\n");
      std::fflush(stderr);
      std::_Exit(101);
    }
  });
  if (!thread) fail("unable to create thread with 8MiB stack: " + thread.error());
  thread->join();

  int code = 0;
  try {
    code = builder.run(std::move(*context), options.make_backend(), std::move(options.callback));
  } catch (const std::exception& e) {
    fail(std::string("error while running the application: ") + e.what());
  }
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace detail

}  // namespace startup
