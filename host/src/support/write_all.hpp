#pragma once
// Writing a whole buffer to a file descriptor.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace support {

struct WriteOutcome {
  std::size_t written;
  int error;  // errno of the failed write, 0 when everything was written
};

// Writes all of `bytes` to `fd`, continuing after partial writes and interruptions; stops at
// the first other failure.
WriteOutcome write_all(int fd, std::string_view bytes);

inline WriteOutcome write_all(int fd, std::span<const std::uint8_t> bytes) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace support
