#pragma once
// The text of one log line, the same for every output.

#include <chrono>
#include <string>
#include <string_view>

#include "support/logging.hpp"

namespace plugins::log {

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(logging::Level level);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" and a line feed, the time in UTC to the
// second. The message is taken as it is, line breaks included.
std::string format_line(const logging::Record& record, std::chrono::system_clock::time_point now);

}  // namespace plugins::log
