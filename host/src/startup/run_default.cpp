// The real start-up: the platform's backend, the packed asset table and the compiled context.
#include "platform/backend.hpp"
#include "startup/create_context.hpp"
#include "startup/run.hpp"

namespace startup {
namespace detail {

RunOptions default_options() {
  return RunOptions{
      .make_backend = platform::make_backend,
      .create_context = create_context,
      .assets = assets::embedded(),
      .context_stack = kContextThreadStack,
      .callback = [](shell::App&, const shell::RunEvent&) {},
  };
}

}  // namespace detail

void run() { detail::run_with(detail::default_options()); }

}  // namespace startup
