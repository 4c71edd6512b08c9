// Placeholder until the build packs the web build: an empty table.
#include "assets/embedded.hpp"

namespace assets {
EmbeddedAssets embedded() { return EmbeddedAssets{}; }
}  // namespace assets
