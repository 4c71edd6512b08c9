#pragma once
// Extracting a ZIP archive held in memory into a folder, refusing any archive that could
// write outside it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/result.hpp"

namespace plugins::updater {

// True when an entry of this name would land outside the folder it is extracted into:
// an empty or absolute name (a leading "/" or "\", or a drive letter) or one with a ".."
// component, with "/" and "\" both taken as separators.
bool entry_name_escapes(std::string_view name);

// Extracts every entry of the archive into `folder`, which must exist. The entries are all
// checked before anything is written: a name that escapes (above) or a symbolic link fails
// the whole archive, naming the entry. A broken archive gives the ZIP reader's description,
// a failure to write the system's. File modes recorded by a Unix archiver are kept, without
// set-id bits and write permission for others.
support::Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

}  // namespace plugins::updater
