#include "plugins/log/log_plugin.hpp"

namespace plugins::log {
namespace {

class LogPlugin final : public shell::Plugin {
 public:
  explicit LogPlugin(Settings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "log"; }
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
};

}  // namespace

std::unique_ptr<shell::Plugin> Builder::build() { return std::make_unique<LogPlugin>(settings_); }

const Settings* settings_of(const shell::Plugin& plugin) {
  auto* log = dynamic_cast<const LogPlugin*>(&plugin);
  return log ? &log->settings() : nullptr;
}

}  // namespace plugins::log
