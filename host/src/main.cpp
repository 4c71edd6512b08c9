// The process entry: everything happens in the host's run routine, once the standard
// streams are sure to be valid descriptors.
#include "lib/run.hpp"
#include "platform/system.hpp"

namespace app {
[[noreturn]] void main() { app_lib::run(); }
}  // namespace app

int main() {
  platform::ensure_standard_streams();
  app::main();
}
