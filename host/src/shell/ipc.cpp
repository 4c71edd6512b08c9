#include "shell/ipc.hpp"

#include <charconv>
#include <optional>
#include <utility>

#include "assets/request.hpp"
#include "shell/windows.hpp"
#include "support/ascii.hpp"
#include "support/json_input.hpp"
#include "support/url.hpp"

namespace shell::ipc {
namespace {

namespace json_input = support::json_input;

using platform::HttpHeader;
using platform::SchemeResponse;
using support::equals_ignoring_case;
using support::is_header_text;

const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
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

// Whether an Origin value is a URL. A page's calls all carry the same value, so the last
// one found valid on this thread is kept and not parsed again.
bool valid_origin(const std::string& origin) {
  thread_local std::string last_valid;
  if (!last_valid.empty() && origin == last_valid) return true;
  if (!support::Url::parse(origin)) return false;
  last_valid = origin;
  return true;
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

// What a call message says about itself: enough to answer it, or to drop it.
struct Envelope {
  std::optional<std::uint32_t> callback;
  std::optional<std::uint32_t> error;
  std::optional<std::string> cmd;
  std::optional<std::string> key;
};

// A callback id: an unsigned number of 32 bits, written as a whole number.
std::optional<std::uint32_t> callback_id(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return json_input::integer<std::uint32_t>(value);
}

Envelope envelope_of(const nlohmann::json& message) {
  Envelope out;
  const auto member = [&message](const char* name) -> const nlohmann::json* {
    const auto it = message.find(name);
    return it == message.end() ? nullptr : &*it;
  };
  if (const auto* value = member("callback")) out.callback = callback_id(*value);
  if (const auto* value = member("error")) out.error = callback_id(*value);
  if (const auto* value = member("cmd"); value != nullptr && value->is_string()) out.cmd = value->get<std::string>();
  if (const auto* value = member("key"); value != nullptr && value->is_string()) out.key = value->get<std::string>();
  return out;
}

// Reads the envelope of a message too large or too deep to be built: its top-level members
// only, in one quick pass that skips what the other members hold (texts by searching for
// their closing quote, nested values by counting brackets). What lies inside the skipped
// values is not checked: the message is refused whatever it holds. None when the text is
// not an object of members.
class EnvelopeScanner {
 public:
  explicit EnvelopeScanner(std::string_view text) : text_(text) {}

  std::optional<Envelope> scan() {
    Envelope out;
    if (!take('{')) return std::nullopt;
    if (!take('}')) {
      do {
        const auto name = string_token();
        if (!name || !take(':')) return std::nullopt;
        const std::size_t start = skip_space();
        if (!skip_value()) return std::nullopt;
        const std::string_view value = text_.substr(start, at_ - start);
        if (*name == "\"callback\"") out.callback = number(value);
        if (*name == "\"error\"") out.error = number(value);
        if (*name == "\"cmd\"") out.cmd = text(value);
        if (*name == "\"key\"") out.key = text(value);
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  std::size_t skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
    return at_;
  }
  bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Moves past a text that starts here, to after its closing quote.
  bool skip_string() {
    for (std::size_t from = at_ + 1;;) {
      const std::size_t quote = text_.find('"', from);
      if (quote == std::string_view::npos) return false;
      std::size_t backslashes = 0;
      while (quote - backslashes > at_ + 1 && text_[quote - backslashes - 1] == '\\') ++backslashes;
      from = quote + 1;
      if (backslashes % 2 == 0) {
        at_ = from;
        return true;
      }
    }
  }
  // The text token here, quotes included.
  std::optional<std::string_view> string_token() {
    skip_space();
    const std::size_t start = at_;
    if (at_ >= text_.size() || text_[at_] != '"' || !skip_string()) return std::nullopt;
    return text_.substr(start, at_ - start);
  }
  bool skip_value() {
    if (at_ >= text_.size()) return false;
    const char first = text_[at_];
    if (first == '"') return skip_string();
    if (first != '{' && first != '[') {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ' ' && text_[at_] != '\t' &&
             text_[at_] != '\n' && text_[at_] != '\r') {
        ++at_;
      }
      return true;
    }
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }
  // A callback id as the DOM would read it: a whole number without sign, fraction or exponent.
  static std::optional<std::uint32_t> number(std::string_view token) {
    if (token.size() > 1 && token.front() == '0') return std::nullopt;
    return parse_u32(token);
  }
  static std::optional<std::string> text(std::string_view token) {
    if (token.empty() || token.front() != '"') return std::nullopt;
    const auto value = nlohmann::json::parse(token, nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The answer to a message that its envelope already decides: unreadable, refused before
// its key test, or carrying another key. None when the message goes on.
std::optional<MessageOutcome> check_envelope(const Envelope& envelope, std::string_view invoke_key) {
  if (!envelope.callback || !envelope.error) return Unreadable{"the message has no valid callback ids"};
  if (!envelope.cmd) return MessageRefusal{*envelope.error, "the message names no command"};
  if (!envelope.key) return MessageRefusal{*envelope.error, "the message carries no invoke key"};
  if (!same_key(*envelope.key, invoke_key)) return KeyMismatch{*envelope.cmd};
  return std::nullopt;
}

// A message refused as a whole (`why`), answered like any other once its key has passed.
MessageOutcome refuse_whole(std::string_view text, std::string_view invoke_key, std::string why) {
  const auto envelope = EnvelopeScanner(text).scan();
  if (!envelope) return Unreadable{"the message is not a JSON object"};
  if (auto stop = check_envelope(*envelope, invoke_key)) return std::move(*stop);
  return MessageRefusal{*envelope->error, std::move(why)};
}

}  // namespace

std::string origin_of(std::string_view text) {
  const auto url = support::Url::parse(text);
  if (!url) return {};
  // A part the URL lacks is empty.
  const auto part = [&url](support::UrlPart which) {
    auto value = url->part(which);
    return value ? std::move(*value) : std::string();
  };
  const std::string scheme = part(support::UrlPart::Scheme);
  const std::string host = part(support::UrlPart::Host);
  if (scheme.empty() || host.empty()) return {};
  const std::string port = part(support::UrlPart::Port);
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
  if (!is_header_text(*origin)) return refusal(400, "Origin header value must be a string");
  if (!valid_origin(*origin)) return refusal(400, "Origin header is not a valid URL");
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
  if (!is_header_text(*key)) return refusal(400, std::string(kKeyHeader) + " header value must be a string");

  const std::string* content_type = find_header(request.headers, "Content-Type");
  const std::string_view type = content_type == nullptr ? std::string_view{} : media_type(*content_type);
  const bool json = equals_ignoring_case(type, "application/json");
  if (!json && !equals_ignoring_case(type, "application/octet-stream")) return refusal(400, "unknown content type");

  auto command = command_of(request.url);
  if (!command) return refusal(400, "the request is not addressed to the command endpoint");
  call.command = std::move(*command);

  if (!same_key(*key, invoke_key)) return KeyMismatch{std::move(call.command)};

  if (request.body_too_large || request.body.size() > platform::kMaxRequestBody) {
    return refusal(413, "the request body is larger than 64 MiB");
  }
  if (json) {
    const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // Most calls carry no arguments: the transport sends "{}", which needs no parser.
    if (text == "{}") return call;
    auto args = json_input::parse(text);
    if (!args) {
      return refusal(400, args.error() == json_input::kTooDeep ? "the request body is nested deeper than 128 levels"
                                                               : "the request body is not valid JSON");
    }
    call.args = std::move(args).value();
  } else {
    call.raw = true;
    call.raw_body = request.body;
  }
  return call;
}

MessageOutcome read_message(std::string_view text, std::string_view document_url, std::string_view invoke_key) {
  if (text.size() > kMaxMessageText) return refuse_whole(text, invoke_key, "the message is larger than 128 MiB");
  auto parsed = json_input::parse(text);
  if (!parsed && parsed.error() == json_input::kTooDeep) {
    return refuse_whole(text, invoke_key, "the message is nested deeper than 128 levels");
  }
  if (!parsed || !parsed->is_object()) return Unreadable{"the message is not a JSON object"};
  nlohmann::json& message = *parsed;
  Envelope envelope = envelope_of(message);
  if (auto stop = check_envelope(envelope, invoke_key)) return std::move(*stop);

  Call call;
  call.command = std::move(*envelope.cmd);
  call.origin = origin_of(document_url);
  call.callback = *envelope.callback;
  call.error = *envelope.error;
  // The arguments are moved out, never copied: copying a value recurses through its levels.
  const auto payload = message.find("payload");
  if (payload != message.end()) call.args = std::move(*payload);
  // Raw bytes travel as an array of numbers in the message.
  const auto raw = message.find("raw");
  if (raw != message.end() && raw->is_boolean() && raw->get<bool>()) {
    if (!call.args.is_array()) return MessageRefusal{call.error, "the raw payload is not an array of bytes"};
    call.raw_body.reserve(call.args.size());
    for (const auto& item : call.args) {
      const auto byte = item.is_number_unsigned() ? json_input::integer<std::uint8_t>(item) : std::nullopt;
      if (!byte) return MessageRefusal{call.error, "the raw payload is not an array of bytes"};
      call.raw_body.push_back(*byte);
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
