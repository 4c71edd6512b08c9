#pragma once
// The application builder: plugins in insertion order, then run with the context.

#include <memory>
#include <vector>

#include "config/app_context.hpp"
#include "platform/platform.hpp"
#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace shell {

class Builder {
 public:
  // The shell's defaults: no menu, a set-up hook that does nothing, no command handler of
  // the program's own, no custom URL scheme, no event listeners.
  Builder() = default;

  Builder& plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Builds the application from the context and runs its event loop on this thread.
  // Returns the exit code when the loop has ended; throws BuildError when building fails.
  int run(config::Context context, std::unique_ptr<platform::Backend> backend, RunCallback callback) {
    App app(std::move(context), std::move(plugins_), std::move(backend), std::move(callback));
    return app.run();
  }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace shell
