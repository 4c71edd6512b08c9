/*
 * Turns a parsed release description into a Release, compares versions and picks the download for
 * the running system. On success read_release fills exactly one of platforms and download: a
 * "platforms" map of per-target entries, or else a single top-level url and signature.
 * choose_download and describe depend on that, because each dereferences download whenever
 * platforms is absent. Target keys run from most to least specific, so an entry for the installer
 * kind is preferred to the plain os-arch one.
 */
#include "plugins/updater/release.hpp"

#include "plugins/updater/json_read.hpp"
#include "support/logging.hpp"

namespace plugins::updater {
namespace {

using nlohmann::json;
namespace jr = json_read;

constexpr std::string_view kLogTarget = "updater";

support::Result<std::string> read_url(const json& value) {
  if (!value.is_string()) return jr::invalid_type(value, "a string");
  // The URL goes through parse_url, and the text it writes back is what is stored, not the raw
  // input.
  auto url = parse_url(value.get<std::string>());
  if (!url) return url.take_error();
  return std::move(url->text);
}

support::Result<Download> read_platform(const json& entry) {
  // Each platform entry is read on its own, and the first bad entry fails the whole release.
  if (!entry.is_object()) return jr::invalid_type(entry, "a platform entry object");
  const json* url = jr::member(entry, {"url"});
  if (!url) return jr::missing_field("url");
  auto address = read_url(*url);
  if (!address) return address.take_error();
  auto signature = jr::required_string(entry, {"signature"});
  if (!signature) return signature.take_error();
  return Download{std::move(address).value(), std::move(signature).value()};
}

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

}  // namespace

support::Result<Release> read_release(const json& j) {
  if (!j.is_object()) return jr::invalid_type(j, "a release description object");
  Release r;

  auto version_text = jr::required_string(j, {"version", "name"});
  if (!version_text) return version_text.take_error();
  std::string_view text = *version_text;
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = support::Version::parse(text);
  if (!version) return version.take_error();
  r.version = std::move(version).value();

  auto notes = jr::optional_string(j, {"notes"});
  if (!notes) return notes.take_error();
  r.notes = std::move(notes).value();

  auto pub_date = jr::optional_string(j, {"pub_date"});
  if (!pub_date) return pub_date.take_error();
  if (*pub_date) {
    auto parsed = support::parse_rfc3339(**pub_date);
    // The parser's own message is kept, with the key named in front of it.
    if (!parsed) return support::error("invalid value for `pub_date`: " + parsed.error());
    r.pub_date = *parsed;
  }

  // When "platforms" is present, any top-level url and signature are not read at all.
  if (const json* platforms = jr::member(j, {"platforms"})) {
    if (!platforms->is_object()) return jr::invalid_type(*platforms, "a map");
    std::map<std::string, Download> entries;
    for (const auto& [key, entry] : platforms->items()) {
      auto download = read_platform(entry);
      if (!download) return download.take_error();
      entries.emplace(key, std::move(download).value());
    }
    r.platforms = std::move(entries);
    return r;
  }

  const json* url = jr::member(j, {"url"});
  // These failures use their own texts rather than jr::missing_field, which would give "missing
  // field `url`".
  if (!url) return support::error("the `url` field was not set on the updater response");
  auto address = read_url(*url);
  if (!address) return address.take_error();
  const json* signature = jr::member(j, {"signature"});
  if (!signature) return support::error("the `signature` field was not set on the updater response");
  if (!signature->is_string()) return jr::invalid_type(*signature, "a string");
  r.download = Download{std::move(address).value(), signature->get<std::string>()};
  return r;
}

bool is_update(const support::Version& current, const support::Version& release, VersionRule rule) {
  if (rule == VersionRule::Different) return release != current;
  // Under Different any unequal version counts, a downgrade included; under any other rule only a
  // release strictly above the current one in total order counts.
  return support::Version::total_order(release, current) > 0;
}

std::vector<std::string> target_keys(const UpdaterContext& context) {
  std::vector<std::string> keys;
  const std::string os_arch = context.os + "-" + context.arch;
  // With os "linux", arch "x86_64" and installer kind "deb", the keys are "linux-x86_64-deb" and
  // then "linux-x86_64"; without a kind only "linux-x86_64".
  if (context.installer_kind) keys.push_back(os_arch + "-" + *context.installer_kind);
  keys.push_back(os_arch);
  return keys;
}

support::Result<Download> choose_download(const Release& release, const UpdaterContext& context) {
  // A release read without platforms always carries download, so this dereference relies on
  // read_release.
  if (!release.platforms) return *release.download;
  const auto& platforms = *release.platforms;
  if (context.target) {
    // An override target is looked up alone, with no fallback to the default keys.
    if (auto it = platforms.find(*context.target); it != platforms.end()) return it->second;
    return support::error("the platform `" + *context.target + "` was not found in the response `platforms` object");
  }
  const auto keys = target_keys(context);
  for (const auto& key : keys) {
    logging::debug(kLogTarget, "checking if the target " + key + " is in the response `platforms` object");
    if (auto it = platforms.find(key); it != platforms.end()) return it->second;
  }
  // For the keys above this reads `["linux-x86_64-deb", "linux-x86_64"]`.
  return support::error("None of the fallback platforms `" + quoted_list(keys) +
                        "` were found in the response `platforms` object");
}

std::string describe(const Release& release) {
  std::string out = "version " + release.version.to_string();
  if (release.pub_date) {
    // The date is left out when it cannot be formatted.
    if (auto date = support::format_rfc3339(*release.pub_date)) out += ", published " + *date;
  }
  if (release.platforms) {
    out += ", platforms:";
    // Keys come out in the map's sorted order.
    for (const auto& entry : *release.platforms) out += " " + entry.first;
  } else {
    out += ", url " + release.download->url;
  }
  return out;
}

}  // namespace plugins::updater
