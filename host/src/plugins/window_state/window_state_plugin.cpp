#include "plugins/window_state/window_state_plugin.hpp"

namespace plugins::window_state {
namespace {

class WindowStatePlugin final : public shell::Plugin {
 public:
  explicit WindowStatePlugin(Settings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "window-state"; }
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
};

}  // namespace

std::unique_ptr<shell::Plugin> Builder::build() { return std::make_unique<WindowStatePlugin>(settings_); }

const Settings* settings_of(const shell::Plugin& plugin) {
  auto* p = dynamic_cast<const WindowStatePlugin*>(&plugin);
  return p ? &p->settings() : nullptr;
}

}  // namespace plugins::window_state
