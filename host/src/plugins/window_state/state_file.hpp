#pragma once
// The state file: one JSON object that maps window labels to records of ten fields. The
// reader is strict (any fault anywhere rejects the whole text); the writer has one fixed
// layout, two spaces per level.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/window_state/window_record.hpp"
#include "support/result.hpp"

namespace plugins::window_state {

// The table the text describes, or none when the text breaks any rule: the top level is an
// object; each record is an object with all ten keys once each (other keys are ignored),
// or an array of exactly the ten values in field order; numbers are integers within their
// field's range; only JSON whitespace follows the top-level object.
std::optional<RecordTable> parse_state_file(std::string_view text);

// The table as the file holds it: "{}" when empty, no newline after the final brace.
std::string format_state_file(const RecordTable& table);

// The largest state file that is read. A table of real windows takes a few hundred bytes a
// window; a larger file is no file this program wrote, and counts as one that cannot be read.
inline constexpr std::uintmax_t kMaxStateFileSize = 1 << 20;

// The table in the file, read through an 8 KiB buffer; empty when the file cannot be read
// or is rejected. Only a regular file of at most kMaxStateFileSize bytes is read: a pipe,
// a device or a larger file under that name is never waited for or read.
RecordTable load_state_file(const std::filesystem::path& path);

// Creates the file's folder and its parents when missing, then replaces the file's content
// with the table. What cannot be read is not replaced either: a name that holds no regular
// file, or a file larger than kMaxStateFileSize, fails the store and is left as it is.
support::Result<void> store_state_file(const std::filesystem::path& path, const RecordTable& table);

}  // namespace plugins::window_state
