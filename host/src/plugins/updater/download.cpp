/*
 * Fetches an offered update's package and checks its signature while the bytes stream to disk.
 * download builds an HttpClient from the update's settings and creates a StagedPackage only once a
 * 2xx head arrives. Each chunk is then appended to that file, fed to the signature verifier and
 * reported as an event. After the transfer it sends Finished and completes verification on the
 * mapped file. reason_phrase and parse_content_length supply the failure text and the Started
 * event's length.
 */
#include "plugins/updater/download.hpp"

#include <cstdint>
#include <limits>

#include "support/minisign.hpp"

namespace plugins::updater {

// Used only to build the failure text below: 404 gives "…status: 404 Not Found`". An unlisted code
// such as 599 gives an empty phrase, so the text ends with the number, a space and the backtick.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// Only ASCII digits pass, so a sign, spaces or a list such as "10, 10" give null, and "007" reads
// as 7. The test before each step keeps n*10+digit within 64 bits. 18446744073709551615 is
// accepted. 18446744073709551616 fails at its last digit, because n, 1844674407370955161, exceeds
// (max-6)/10 = 1844674407370955160.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

support::Result<StagedPackage> download(const Update& update, std::optional<std::string> ca_file,
                                        const std::filesystem::path& staging_parent, const EventSink& on_event,
                                        std::stop_token stop) {
  Headers headers = update.headers;
  // Headers from the update record win; the Accept default is added only when no header of that
  // name exists in any letter case.
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/octet-stream"});
  auto client = HttpClient::make(
      client_options(update.settings, update.timeout, update.proxy, std::move(ca_file), std::move(stop)));
  if (!client) return client.take_error();

  // Each chunk goes to the staging file as it arrives, and a pre-hashed signature's hash
  // takes it too, so that the check ends with the download; the package reaches no place
  // of its own before the check holds, and memory holds no more than a chunk of it.
  support::minisign::Verifier verifier(update.settings.pubkey, update.download.signature);
  // Filled in by the head handler; the chunk handler may dereference it because HttpClient calls
  // the chunk handler only after the head handler returned true.
  std::optional<StagedPackage> staged;
  std::optional<support::Error> failure;  // of the staging file, which ends the transfer
  std::optional<std::uint64_t> content_length;
  bool started = false;
  auto head = client->get(
      update.download.url, headers,
      [&](const ResponseHead& h) {
        // A non-2xx status declines the body, so no staging file is created and get still returns
        // the head, which the status check after the transfer turns into the error.
        if (h.status < 200 || h.status > 299) return false;
        // A missing or malformed length leaves content_length empty, and Started then reports
        // contentLength as null.
        if (auto value = h.header("Content-Length")) content_length = parse_content_length(*value);
        auto made = StagedPackage::create(staging_parent, update.product_name, update.version);
        if (!made) {
          failure = made.take_error();
          return false;
        }
        staged.emplace(std::move(made).value());
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        // Started goes out with the first chunk, not with the head, so a 2xx response with an
        // empty body produces only Finished.
        if (!started) {
          started = true;
          on_event({{"event", "Started"},
                    {"data", {{"contentLength", content_length ? nlohmann::json(*content_length) : nullptr}}}});
        }
        // Writing comes before hashing so that a chunk that failed to reach the file is never
        // counted by the verifier; returning false ends the transfer without an HTTP error,
        // leaving failure to report it.
        if (auto written = staged->append(chunk); !written) {
          failure = written.take_error();
          return false;
        }
        verifier.add(chunk);
        on_event({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        return true;
      });
  if (!head) return head.take_error();
  if (head->status < 200 || head->status > 299) {
    return support::error("`Download request failed with status: " + std::to_string(head->status) + " " +
                          std::string(reason_phrase(head->status)) + "`");
  }
  // Checked after the status because failure is set only after a 2xx head was accepted; get then
  // succeeds with that 2xx head, and this is the only sign of the broken write.
  if (failure) return std::move(*failure);
  on_event({{"event", "Finished"}});

  // A legacy signature signs the package itself and reads it whole from the file; a
  // pre-hashed one has its hash already and reads none of it.
  auto contents = staged->map();
  if (!contents) return contents.take_error();
  if (auto verified = verifier.finish(contents->bytes()); !verified) return verified.take_error();
  // The staged package leaves only after verification succeeds; every earlier return leaves it in
  // the local optional, which is destroyed.
  return std::move(*staged);
}

}  // namespace plugins::updater
