#pragma once
// Windows command lines, both ways: one argument quoted so that the command-line parsing of
// Windows programs gives it back unchanged, and a parameter text split into its arguments by
// that parsing.

#include <string>
#include <string_view>
#include <vector>

namespace support {

// Wrapped in double quotes when empty or holding a space, a tab or "/"; a double quote
// escaped with a backslash, the backslashes before it (and before a closing quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// Splits a parameter text into its argument vector, by the rules that Windows programs use
// to read their command line.
std::vector<std::string> split_windows_command_line(std::string_view parameters);

}  // namespace support
