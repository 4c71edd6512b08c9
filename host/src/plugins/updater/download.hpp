#pragma once
// Downloading an offered update's package into a staging file, with progress events, and
// verifying its signature there before anything else sees it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/updater/check.hpp"
#include "plugins/updater/staged_package.hpp"
#include "support/result.hpp"

namespace plugins::updater {

// Receives the download events in order; delivery failures are the sink's own business.
using EventSink = std::function<void(const nlohmann::json& event)>;

// The standard reason phrase of an HTTP status code; empty for codes without one.
std::string_view reason_phrase(long status);

// A Content-Length value read only when it is a plain unsigned decimal number.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Fetches the update's package (the record's headers plus an Accept header) into a new
// staging file under `staging_parent`, sends Started / Progress / Finished events, and
// verifies the whole package with the configured key. Answers the verified package; on any
// failure the staging file is gone. A stop request cancels the transfer.
support::Result<StagedPackage> download(const Update& update, std::optional<std::string> ca_file,
                                        const std::filesystem::path& staging_parent, const EventSink& on_event,
                                        std::stop_token stop = {});

}  // namespace plugins::updater
