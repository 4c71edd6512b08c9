#pragma once
// The command endpoint's request handling, as pure functions: a request of the "ipc"
// protocol (or a message of the web-message fallback) becomes a parsed call, an answer to
// give at once (preflight, refusal), or a dropped request (wrong invoke key).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"

namespace shell::ipc {

// Request headers the page's transport sends beside the content type, and the answer's
// status header ("ok" or "error").
inline constexpr std::string_view kCallbackHeader = "Varenta-Callback";
inline constexpr std::string_view kErrorHeader = "Varenta-Error";
inline constexpr std::string_view kKeyHeader = "Varenta-Invoke-Key";
inline constexpr std::string_view kStatusHeader = "Varenta-Status";

struct Call {
  std::string command;  // the full name, decoded from the request path
  std::string origin;   // the caller's origin
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  nlohmann::json args = nlohmann::json::object();
  std::vector<std::uint8_t> raw_body;
  bool raw = false;
};

// A request whose key is not this run's: it gets no answer.
struct KeyMismatch {
  std::string command;
};

using Outcome = std::variant<platform::SchemeResponse, KeyMismatch, Call>;

// Reads one request of the command endpoint. The answer alternative is final (preflight
// or refusal); a Call has passed the key test and still needs the access check. A body past
// platform::kMaxRequestBody, or JSON nested deeper than the JSON input bound, is refused.
Outcome read_request(const platform::SchemeRequest& request, std::string_view invoke_key);

// A fallback message refused before its key test (not JSON, no usable callback ids): it
// cannot be answered.
struct Unreadable {
  std::string reason;
};
// A fallback message with usable callback ids that is refused: its error callback runs.
struct MessageRefusal {
  std::uint32_t error = 0;
  std::string text;
};

using MessageOutcome = std::variant<Unreadable, MessageRefusal, KeyMismatch, Call>;

// The largest web message read as a call: 128 MiB, twice the bound of an endpoint body,
// since raw bytes travel in a message as JSON numbers of up to four characters each (a raw
// body of 30 MB still fits).
inline constexpr std::size_t kMaxMessageText = std::size_t{128} << 20;

// Reads one call message of the web-message fallback, posted by the document at
// `document_url` (whose origin becomes the call's). A message larger than kMaxMessageText
// or nested deeper than the JSON input bound is refused as a whole; its answer still
// reaches the error callback when its envelope (ids, command, key) can be read.
MessageOutcome read_message(std::string_view text, std::string_view document_url, std::string_view invoke_key);

// The endpoint's answer to a call: the result (status "ok") or the error text ("error").
platform::SchemeResponse answer(bool ok, const nlohmann::ordered_json& value);

// The origin ("scheme://host[:port]") of an absolute URL; empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace shell::ipc
