#pragma once
// The updater's HTTP client on libcurl: one GET at a time, the response head handed over
// before the body, the body in chunks as they arrive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace plugins::updater {

struct Header {
  std::string name, value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// Fails with a description when the name is not an HTTP token or the value holds a
// control character other than a tab.
support::Result<void> validate_header(const Header& header);
// True when a header of that name (compared without regard to case) is present.
bool has_header(const Headers& headers, std::string_view name);

// Reads one line of a response head as libcurl hands it over, line break included: a
// status line starts a new response (an interim one, or the one after a redirect), a
// "name: value" line adds a header with the value trimmed; other lines are ignored.
void read_head_line(std::string_view line, Headers& headers);

struct ParsedUrl {
  std::string text;    // as the parser writes it back
  std::string scheme;  // lower case
};
// Parses an absolute URL of any scheme; a failure is the parser's description.
support::Result<ParsedUrl> parse_url(std::string_view text);

struct ClientOptions {
  std::string user_agent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::optional<std::chrono::milliseconds> timeout;  // for the whole request
  std::optional<std::string> proxy;                  // every request goes through it
  // A file of certificate authorities that replaces the system's. Only tests set it, so
  // that a loopback server with a certificate of their own is trusted with checks on.
  std::optional<std::string> ca_file;
  // Once a stop is requested, a transfer ends at once with an error, in whatever phase it
  // is (resolving, connecting, the TLS handshake, waiting for the server, the body).
  std::stop_token stop;
};

struct ResponseHead {
  long status = 0;
  Headers headers;  // of the final response, in the order received

  std::optional<std::string_view> header(std::string_view name) const;
};

class HttpClient {
 public:
  // Called once with the head, before the first chunk (or at the end for an empty body),
  // then with each chunk; a handler that returns false stops the transfer without an error.
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  using ChunkHandler = std::function<bool(std::span<const std::uint8_t>)>;

  static support::Result<HttpClient> make(ClientOptions options);

  // Sends a GET. Failures name the address: a request that fails before a response head
  // arrived, and a body that breaks off.
  support::Result<ResponseHead> get(const std::string& url, const Headers& headers, const HeadHandler& on_head,
                                    const ChunkHandler& on_chunk) const;

 private:
  explicit HttpClient(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

}  // namespace plugins::updater
