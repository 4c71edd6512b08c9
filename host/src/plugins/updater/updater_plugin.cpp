#include "plugins/updater/updater_plugin.hpp"

namespace plugins::updater {
namespace {

class UpdaterPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
};

}  // namespace

std::unique_ptr<shell::Plugin> Builder::build() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace plugins::updater
