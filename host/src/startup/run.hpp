#pragma once
// The host's start-up: assembles the shell with its three plugins, builds the application
// context on a start-up thread and runs the event loop on the main thread.

#include <cstddef>
#include <functional>
#include <memory>

#include "assets/embedded.hpp"
#include "config/app_context.hpp"
#include "platform/platform.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "shell/builder.hpp"

namespace startup {

inline constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;
inline constexpr const char* kContextThreadName = "app-context";

[[noreturn]] void run();

namespace detail {
// The start-up's builder: the three plugins in their order and with their settings.
shell::Builder make_builder();
// The same with the updater plugin made by `updater` (tests give it their seams).
shell::Builder make_builder_with(plugins::updater::Builder updater);

// Seams for tests: the backend, the context routine, the thread's stack and the builder.
struct RunOptions {
  std::function<std::unique_ptr<platform::Backend>()> make_backend;
  std::function<config::Context(assets::EmbeddedAssets)> create_context;
  assets::EmbeddedAssets assets;
  std::size_t context_stack = kContextThreadStack;
  shell::RunCallback callback;  // the host's run-event callback, which ignores every event
  std::function<shell::Builder()> make_builder = detail::make_builder;
};

RunOptions default_options();
[[noreturn]] void run_with(RunOptions options);
}  // namespace detail

}  // namespace startup
