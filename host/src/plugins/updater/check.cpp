/*
 * Asks the configured update endpoints in order for a release description, and builds an Update
 * when that release is newer under the context's rule. fetch_release gives each endpoint its own
 * HTTP client. It moves on to the next endpoint after a transport error, an unsuccessful status or
 * an unreadable release, but stops at once on a bad URL, a client that cannot be made, or a body
 * that is not JSON. check then compares versions and picks the download, and check_result writes
 * an Update as the JSON answer for the page.
 */
#include "plugins/updater/check.hpp"

#include "plugins/updater/endpoint.hpp"
#include "plugins/updater/release.hpp"
#include "support/json_input.hpp"
#include "support/logging.hpp"

namespace plugins::updater {
namespace {

constexpr std::string_view kLogTarget = "updater";
constexpr std::string_view kUserAgent = "varenta-updater/1";

struct Fetched {
  Release release;
  nlohmann::json raw;
};

// Steps through the endpoints. The outer result fails when the check must end at once; the
// inner one is the release, or the failure to report when no endpoint gave one. Null: 204.
support::Result<std::optional<Fetched>> fetch_release(const CheckInput& in, const Headers& headers) {
  // Holds the latest transport or release error, so the final failure names the last one seen; a
  // non-2xx status leaves it unchanged.
  std::optional<std::string> remembered;
  for (const auto& endpoint : in.settings.endpoints) {
    auto url = endpoint_url(endpoint, in.context);
    if (!url) return url.take_error();
    logging::debug(kLogTarget, "checking for updates " + *url);

    if (in.context.proxy) logging::debug(kLogTarget, "using proxy " + *in.context.proxy);
    auto client =
        HttpClient::make(client_options(in.settings, in.context.timeout, in.context.proxy, in.ca_file, in.stop));
    if (!client) return client.take_error();

    std::string body;
    // Every response head is accepted and the whole body is collected in memory; the status is
    // judged only after the transfer.
    auto head = client->get(
        *url, headers, [](const ResponseHead&) { return true; },
        [&body](std::span<const std::uint8_t> chunk) {
          body.append(chunk.begin(), chunk.end());
          return true;
        });
    if (!head) {
      logging::error(kLogTarget, "failed to check for updates: " + head.error());
      remembered = head.error();
      continue;
    }
    // Any status outside 200 to 299 moves on to the next endpoint.
    if (head->status < 200 || head->status > 299) {
      logging::error(kLogTarget, "update endpoint did not respond with a successful status code");
      continue;
    }
    if (head->status == 204) {
      logging::debug(kLogTarget, "update endpoint returned 204 No Content");
      // 204 means there is no update: the search ends with an empty result, not an error.
      return std::optional<Fetched>();
    }

    // A release description nests no deeper than a page's JSON may: it is written back
    // for the Debug log and for the page.
    auto parsed = support::json_input::parse(body);
    if (!parsed) return support::error("error decoding response body: " + parsed.error());
    nlohmann::json json = std::move(parsed).value();
    // The dump is built only when Debug records would be kept.
    if (logging::enabled(logging::Level::Debug)) logging::debug(kLogTarget, "update response: " + json.dump());

    auto release = read_release(json);
    if (!release) {
      logging::error(kLogTarget, "failed to deserialize update response: " + release.error());
      remembered = release.error();
      continue;
    }
    logging::debug(kLogTarget, "parsed release response " + describe(*release));
    return std::optional<Fetched>(Fetched{std::move(release).value(), std::move(json)});
  }
  // E.g. two endpoints that both answer 500 give the default text, since no error was remembered.
  return support::error(remembered.value_or("Could not fetch a valid release JSON from the remote"));
}

}  // namespace

ClientOptions client_options(const Settings& settings, std::optional<std::chrono::milliseconds> timeout,
                             std::optional<std::string> proxy, std::optional<std::string> ca_file,
                             std::stop_token stop) {
  // Every client gets the same fixed user agent; the two dangerous certificate flags come straight
  // from the settings.
  return ClientOptions{
      .user_agent = std::string(kUserAgent),
      .accept_invalid_certs = settings.dangerous_accept_invalid_certs,
      .accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames,
      .timeout = timeout,
      .proxy = std::move(proxy),
      .ca_file = std::move(ca_file),
      .stop = std::move(stop),
  };
}

support::Result<std::optional<Update>> check(const CheckInput& in) {
  // With no endpoints the check fails rather than reporting that there is no update.
  if (in.settings.endpoints.empty()) return support::error("Updater does not have any endpoints set.");

  Headers headers = in.context.headers;
  // The caller's headers are copied, and Accept is added only when absent, so an Accept supplied
  // by the caller wins.
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/json"});

  auto fetched = fetch_release(in, headers);
  if (!fetched) return fetched.take_error();
  if (!*fetched) return std::optional<Update>();
  Release& release = (*fetched)->release;

  const bool update = is_update(in.context.current_version, release.version, in.context.rule);
  // The download is chosen before the version decision is used, so a release without a suitable
  // download fails the check even when it is not newer.
  auto download = choose_download(release, in.context);
  if (!download) return download.take_error();
  if (!update) return std::optional<Update>();

  std::optional<std::string> date;
  if (release.pub_date) {
    auto text = support::format_rfc3339(*release.pub_date);
    // A pub_date that cannot be written as RFC 3339 fails the whole check.
    if (!text) return support::error("Failed to format date");
    date = std::move(text).value();
  }
  return std::optional<Update>(Update{
      .current_version = in.context.current_version.to_string(),
      .version = release.version.to_string(),
      .date = std::move(date),
      .notes = std::move(release.notes),
      .raw_json = std::move((*fetched)->raw),
      .download = std::move(download).value(),
      .product_name = in.context.product_name,
      .headers = in.context.headers,
      .timeout = in.context.timeout,
      .proxy = in.context.proxy,
      .settings = in.settings,
      .process_args = in.process_args,
  });
}

nlohmann::ordered_json check_result(std::uint32_t rid, const Update& update) {
  // ordered_json keeps keys in insertion order, so the answer lists them as written below.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rid"] = rid;
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  // A missing date or missing notes are sent as JSON null, not left out.
  out["date"] = update.date ? nlohmann::ordered_json(*update.date) : nullptr;
  out["body"] = update.notes ? nlohmann::ordered_json(*update.notes) : nullptr;
  // The description was read within the JSON input bound, so writing it back is bounded too.
  out["rawJson"] = nlohmann::ordered_json::parse(update.raw_json.dump());
  return out;
}

}  // namespace plugins::updater
