#pragma once
// The update check: ask each endpoint in turn for a release description, decide whether it
// is an update, and pick this system's download.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/updater/http_client.hpp"
#include "plugins/updater/release.hpp"
#include "plugins/updater/settings.hpp"
#include "plugins/updater/updater_context.hpp"
#include "support/result.hpp"

namespace plugins::updater {

// What a successful check keeps for the page that asked.
struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // RFC 3339
  std::optional<std::string> notes;
  nlohmann::json raw_json;  // the description as received; object keys in byte order
  Download download;
  std::string product_name;
  Headers headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  Settings settings;
  std::vector<std::string> process_args;  // the program's path first
};

// Options shared by every client the updater makes: its user agent, the danger settings,
// the time-out and proxy in force, the test-only certificate authority file, and the stop
// that cancels its transfers when the application ends.
ClientOptions client_options(const Settings& settings, std::optional<std::chrono::milliseconds> timeout,
                             std::optional<std::string> proxy, std::optional<std::string> ca_file,
                             std::stop_token stop = {});

struct CheckInput {
  const Settings& settings;
  const UpdaterContext& context;
  const std::vector<std::string>& process_args;
  std::optional<std::string> ca_file;
  std::stop_token stop;  // cancels the requests
};

// Null when there is no update; the failure's text otherwise.
support::Result<std::optional<Update>> check(const CheckInput& input);

// The answer a page receives for an update kept under `rid`.
nlohmann::ordered_json check_result(std::uint32_t rid, const Update& update);

}  // namespace plugins::updater
