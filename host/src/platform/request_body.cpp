/*
 * Reads a scheme request's body through the caller's reader, 16 KiB at a time, appending it to
 * request.body.
 */
#include "platform/platform.hpp"

namespace platform {

Result<void> read_request_body(SchemeRequest& request,
                               const std::function<std::ptrdiff_t(std::uint8_t*, std::size_t)>& read) {
  std::uint8_t chunk[16384];
  for (;;) {
    const std::ptrdiff_t n = read(chunk, sizeof chunk);
    if (n == 0) return {};
    if (n < 0) return support::error("the request body could not be read");
    const auto count = static_cast<std::size_t>(n);
    // The check compares against the room left, so the sum cannot overflow. A body past the bound
    // is dropped, yet the read still succeeds.
    if (count > kMaxRequestBody - request.body.size()) {
      request.body = {};
      request.body_too_large = true;
      return {};
    }
    request.body.insert(request.body.end(), chunk, chunk + count);
  }
}

}  // namespace platform
