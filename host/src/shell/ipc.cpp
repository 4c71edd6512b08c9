#include "shell/ipc.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <optional>

#include "assets/request.hpp"
#include "shell/windows.hpp"

namespace shell::ipc {
namespace {

using platform::HttpHeader;
using platform::SchemeResponse;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

// A header value is text when it holds only visible ASCII, spaces and tabs.
bool is_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte >= 0x7f) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Compares in time that depends on the lengths only, so the key cannot be guessed from
// how fast a wrong one is refused.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (given[i] ^ expected[i]));
  }
  return diff == 0;
}

struct UrlHandle {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::unique_ptr<CURLU, UrlHandle> parse_url(const std::string& text) {
  std::unique_ptr<CURLU, UrlHandle> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

SchemeResponse with_cors(SchemeResponse response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Expose-Headers", std::string(kStatusHeader)});
  return response;
}

SchemeResponse refusal(int status, std::string_view text) {
  return with_cors(SchemeResponse{
      .status = status,
      .headers = {{"Content-Type", "text/plain"}, {std::string(kStatusHeader), "error"}},
      .body = {text.begin(), text.end()},
  });
}

// The full command name from "ipc://localhost/<percent-encoded name>[?query]".
std::optional<std::string> command_of(std::string_view url) {
  const std::string prefix = std::string(kIpcOrigin) + "/";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  return assets::percent_decode(url.substr(0, url.find_first_of("?#")));
}

// The media type of a Content-Type value, without parameters or surrounding space.
std::string_view media_type(std::string_view value) {
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

}  // namespace

std::string origin_of(std::string_view text) {
  auto url = parse_url(std::string(text));
  if (!url) return {};
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  const std::string host = url_part(url.get(), CURLUPART_HOST);
  if (scheme.empty() || host.empty()) return {};
  const std::string port = url_part(url.get(), CURLUPART_PORT);
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

Outcome read_request(const platform::SchemeRequest& request, std::string_view invoke_key) {
  if (request.method == "OPTIONS") {
    auto preflight = with_cors(SchemeResponse{.status = 200, .headers = {}, .body = {}});
    preflight.headers.push_back({"Access-Control-Allow-Headers", "*"});
    return preflight;
  }
  if (request.method != "POST") return refusal(405, "only POST and OPTIONS are allowed");

  Call call;
  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return refusal(400, "missing Origin header");
  if (!is_text(*origin)) return refusal(400, "Origin header value must be a string");
  if (!parse_url(*origin)) return refusal(400, "Origin header is not a valid URL");
  call.origin = *origin;

  for (const auto& [name, id] : {std::pair{kCallbackHeader, &call.callback}, std::pair{kErrorHeader, &call.error}}) {
    const std::string* value = find_header(request.headers, name);
    if (value == nullptr) return refusal(400, "missing " + std::string(name) + " header");
    const auto parsed = parse_u32(*value);
    if (!parsed) return refusal(400, std::string(name) + " header value must be an unsigned 32-bit number");
    *id = *parsed;
  }
  const std::string* key = find_header(request.headers, kKeyHeader);
  if (key == nullptr) return refusal(400, "missing " + std::string(kKeyHeader) + " header");
  if (!is_text(*key)) return refusal(400, std::string(kKeyHeader) + " header value must be a string");

  const std::string* content_type = find_header(request.headers, "Content-Type");
  const std::string_view type = content_type == nullptr ? std::string_view{} : media_type(*content_type);
  const bool json = equals_ignoring_case(type, "application/json");
  if (!json && !equals_ignoring_case(type, "application/octet-stream")) return refusal(400, "unknown content type");

  auto command = command_of(request.url);
  if (!command) return refusal(400, "the request is not addressed to the command endpoint");
  call.command = std::move(*command);

  if (!same_key(*key, invoke_key)) return KeyMismatch{std::move(call.command)};

  if (json) {
    call.args = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (call.args.is_discarded()) return refusal(400, "the request body is not valid JSON");
  } else {
    call.raw = true;
    call.raw_body = request.body;
  }
  return call;
}

MessageOutcome read_message(std::string_view text, std::string_view document_url, std::string_view invoke_key) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return Unreadable{"the message is not a JSON object"};
  const auto id = [&message](const char* field) -> std::optional<std::uint32_t> {
    const auto it = message.find(field);
    if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto value = it->get<std::uint64_t>();
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  };
  const auto callback = id("callback");
  const auto error = id("error");
  if (!callback || !error) return Unreadable{"the message has no valid callback ids"};

  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return MessageRefusal{*error, "the message names no command"};
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string()) return MessageRefusal{*error, "the message carries no invoke key"};
  if (!same_key(key->get_ref<const std::string&>(), invoke_key)) return KeyMismatch{cmd->get<std::string>()};

  Call call;
  call.command = cmd->get<std::string>();
  call.origin = origin_of(document_url);
  call.callback = *callback;
  call.error = *error;
  const auto payload = message.find("payload");
  if (payload != message.end()) call.args = *payload;
  // Raw bytes travel as an array of numbers in the message.
  const auto raw = message.find("raw");
  if (raw != message.end() && raw->is_boolean() && raw->get<bool>()) {
    if (!call.args.is_array()) return MessageRefusal{*error, "the raw payload is not an array of bytes"};
    for (const auto& byte : call.args) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
        return MessageRefusal{*error, "the raw payload is not an array of bytes"};
      }
      call.raw_body.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    call.raw = true;
    call.args = nlohmann::json::object();
  }
  return call;
}

platform::SchemeResponse answer(bool ok, const nlohmann::ordered_json& value) {
  SchemeResponse response{.status = 200, .headers = {}, .body = {}};
  std::string body;
  if (!ok && value.is_string()) {
    response.headers.push_back({"Content-Type", "text/plain"});
    body = value.get<std::string>();
  } else {
    response.headers.push_back({"Content-Type", "application/json"});
    body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  response.headers.push_back({std::string(kStatusHeader), ok ? "ok" : "error"});
  response.body.assign(body.begin(), body.end());
  return with_cors(std::move(response));
}

}  // namespace shell::ipc
