/*
 * Repeats write(2) from where the last call stopped until every byte is taken. It retries on EINTR
 * and reports the count written and the errno of any other failure.
 */
#include "support/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace support {

WriteOutcome write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    done += static_cast<std::size_t>(n);
  }
  return {done, 0};
}

}  // namespace support
