// Placeholder until the GTK backend lands.
#include "platform/backend.hpp"
#include "platform/fake/fake_backend.hpp"

namespace platform {
std::unique_ptr<Backend> make_backend() {
  fake::FakeConfig config;
  config.fail_create_event_loop = true;
  return std::make_unique<fake::FakeBackend>(config);
}
}  // namespace platform
