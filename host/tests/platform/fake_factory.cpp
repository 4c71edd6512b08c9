// The conformance suite's backend for the fake: what the GTK backend's make_backend() is to
// the program.
#include "platform/backend.hpp"
#include "platform/fake/fake_backend.hpp"

namespace platform {
std::unique_ptr<Backend> make_backend() { return std::make_unique<fake::FakeBackend>(); }
}  // namespace platform
