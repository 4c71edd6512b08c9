// The process entry: everything happens in the host's run routine, once the standard
// streams are sure to be valid descriptors.
#include "platform/system.hpp"
#include "startup/run.hpp"

namespace app {
[[noreturn]] void main() { startup::run(); }
}  // namespace app

int main() {
  platform::ensure_standard_streams();
  app::main();
}
