#pragma once
// Release descriptions as update endpoints serve them, the version rule and the choice of
// this system's download.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/updater/updater_context.hpp"
#include "support/result.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"

namespace plugins::updater {

struct Download {
  std::string url;  // absolute, as the URL parser writes it back
  std::string signature;
  bool operator==(const Download&) const = default;
};

struct Release {
  support::Version version;
  std::optional<std::string> notes;
  std::optional<support::DateTime> pub_date;
  // Either the platform entries by target key, or the one download for every system.
  std::optional<std::map<std::string, Download>> platforms;
  std::optional<Download> download;
};

// Reads a release description. Keys not listed are ignored; null reads as absent.
support::Result<Release> read_release(const nlohmann::json& json);

// Whether the release is an update of the running version under the rule.
bool is_update(const support::Version& current, const support::Version& release, VersionRule rule);

// The target keys tried in order when no override is given.
std::vector<std::string> target_keys(const UpdaterContext& context);

// This system's download: the release's own, the override key's entry, or the first
// default target key with an entry (each key tried is logged at Debug).
support::Result<Download> choose_download(const Release& release, const UpdaterContext& context);

// A one-line account of a release for the Debug log.
std::string describe(const Release& release);

}  // namespace plugins::updater
