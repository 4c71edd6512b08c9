#pragma once
// The system's description of an error number, as the host reports file-system failures.

#include <cstring>
#include <string>
#include <system_error>

namespace support {

inline std::string os_error(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

inline std::string os_error(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace support
