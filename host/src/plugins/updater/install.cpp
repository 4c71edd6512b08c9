#include "plugins/updater/install.hpp"

namespace plugins::updater {

support::Result<void> install(InstallRequest) { return support::error("invalid updater binary format"); }

}  // namespace plugins::updater
