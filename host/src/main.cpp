// The process entry: everything happens in the host's run routine.
#include "lib/run.hpp"

namespace app {
[[noreturn]] void main() { app_lib::run(); }
}  // namespace app

int main() { app::main(); }
