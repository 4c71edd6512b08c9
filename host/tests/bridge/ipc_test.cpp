/*
 * Tests how the IPC layer reads calls from a page and builds its answers. read_request turns a
 * scheme request into one of three outcomes: a Call, a SchemeResponse refusal, or a KeyMismatch
 * that gets no answer. read_message does the same for a web message, whose refusals become a
 * MessageRefusal routed to the message's error id, or an Unreadable when no ids can be read.
 * good_request is the single valid request, and each case alters one part of it. Further tests
 * cover the 128-level nesting bound and the 128 MiB message bound, answer's headers by body type,
 * and origin_of.
 */
#include "shell/ipc.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using platform::HttpHeader;
using platform::SchemeRequest;
using platform::SchemeResponse;
using namespace shell::ipc;

// The invoke key every read_request and read_message call here expects; good_request sends it, so
// only the part a case changes decides the outcome.
constexpr std::string_view kKey = "rK#2)9bQ0z=Lm!xA/w4d";

std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& h : response.headers) {
    if (h.name == name) return h.value;
  }
  return "<none>";
}

std::string body(const SchemeResponse& response) { return {response.body.begin(), response.body.end()}; }

// A well-formed call of `plugin:app|version`; each case changes one part.
SchemeRequest good_request() {
  const std::string json = R"({"a":1})";
  // The path is the percent-encoded command: %3A is ':' and %7C is '|', giving plugin:app|version.
  // The callback 4000000000 is above the signed 32-bit maximum, so it checks that ids are read as
  // unsigned.
  return SchemeRequest{
      .method = "POST",
      .url = "ipc://localhost/plugin%3Aapp%7Cversion",
      .headers = {{"Origin", "app://localhost"},
                  {"Content-Type", "application/json"},
                  {"Varenta-Callback", "4000000000"},
                  {"Varenta-Error", "17"},
                  {"Varenta-Invoke-Key", std::string(kKey)}},
      .body = {json.begin(), json.end()},
      .origin_document = "app://localhost/",
  };
}

// Removes every header whose name matches exactly, including case, then appends one only when a
// value is given; std::nullopt therefore deletes the header.
SchemeRequest with_header(SchemeRequest request, const std::string& name, std::optional<std::string> value) {
  std::erase_if(request.headers, [&](const HttpHeader& h) { return h.name == name; });
  if (value) request.headers.push_back({name, *value});
  return request;
}

struct RefusalCase {
  const char* what;
  SchemeRequest request;
  int status;
  std::string text;
};

// The lower-case "put" case expects 405, showing that the method is compared case-sensitively. The
// "null" Origin passes the character check but fails as a URL.
TEST(IpcRequest, RefusesMalformedRequestsWithTheirText) {
  auto get = good_request();
  get.method = "GET";
  auto put = good_request();
  put.method = "put";
  auto bad_json = good_request();
  bad_json.body = {'{', 'x'};
  auto other_host = good_request();
  other_host.url = "ipc://elsewhere/plugin%3Aapp%7Cversion";

  const std::vector<RefusalCase> cases{
      {"GET", get, 405, "only POST and OPTIONS are allowed"},
      {"lower-case method", put, 405, "only POST and OPTIONS are allowed"},
      {"no origin", with_header(good_request(), "Origin", std::nullopt), 400, "missing Origin header"},
      {"control byte in origin", with_header(good_request(), "Origin", "app://local\x01host"), 400,
       "Origin header value must be a string"},
      {"non-ASCII origin",
       with_header(good_request(), "Origin",
                   "app://l\xc3\xb6"
                   "calhost"),
       400, "Origin header value must be a string"},
      {"opaque origin", with_header(good_request(), "Origin", "null"), 400, "Origin header is not a valid URL"},
      {"no callback id", with_header(good_request(), "Varenta-Callback", std::nullopt), 400,
       "missing Varenta-Callback header"},
      {"callback id not a number", with_header(good_request(), "Varenta-Callback", "12a"), 400,
       "Varenta-Callback header value must be an unsigned 32-bit number"},
      {"callback id above 32 bits", with_header(good_request(), "Varenta-Callback", "4294967296"), 400,
       "Varenta-Callback header value must be an unsigned 32-bit number"},
      {"negative error id", with_header(good_request(), "Varenta-Error", "-1"), 400,
       "Varenta-Error header value must be an unsigned 32-bit number"},
      {"no error id", with_header(good_request(), "Varenta-Error", std::nullopt), 400, "missing Varenta-Error header"},
      {"no key", with_header(good_request(), "Varenta-Invoke-Key", std::nullopt), 400,
       "missing Varenta-Invoke-Key header"},
      {"key with a control byte", with_header(good_request(), "Varenta-Invoke-Key", "a\nb"), 400,
       "Varenta-Invoke-Key header value must be a string"},
      {"text body", with_header(good_request(), "Content-Type", "text/plain"), 400, "unknown content type"},
      {"no content type", with_header(good_request(), "Content-Type", std::nullopt), 400, "unknown content type"},
      {"invalid JSON", bad_json, 400, "the request body is not valid JSON"},
      {"another endpoint host", other_host, 400, "the request is not addressed to the command endpoint"},
  };
  // Each refusal must carry the error status header and the CORS headers, including an exposed
  // Varenta-Status, so the page's script can read that the call failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = read_request(c.request, kKey);
    const auto* response = std::get_if<SchemeResponse>(&outcome);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(body(*response), c.text);
    EXPECT_EQ(header(*response, "Varenta-Status"), "error");
    EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(*response, "Access-Control-Expose-Headers"), "Varenta-Status");
  }
}

// A preflight with no headers, key, origin or body is still answered with 200 and an empty body.
TEST(IpcRequest, AnswersThePreflightAtOnceAllowingAnyHeader) {
  SchemeRequest preflight{
      .method = "OPTIONS", .url = "ipc://localhost/x", .headers = {}, .body = {}, .origin_document = {}};
  const auto outcome = read_request(preflight, kKey);
  const auto* response = std::get_if<SchemeResponse>(&outcome);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(header(*response, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(*response, "Access-Control-Expose-Headers"), "Varenta-Status");
}

// Each body is not JSON, yet the outcome is KeyMismatch and not a 400. This shows the key is
// compared before the body is parsed, while the command is still taken from the URL.
TEST(IpcRequest, DropsAWrongKeyEvenBeforeReadingTheBody) {
  // Each key differs from kKey either in the case of one character or in length.
  for (const std::string key : {"rK#2)9bQ0z=Lm!xA/w4D", "rK#2)9bQ0z=Lm!xA/w4", "", "rK#2)9bQ0z=Lm!xA/w4dd"}) {
    SCOPED_TRACE(key);
    auto request = with_header(good_request(), "Varenta-Invoke-Key", key);
    request.body = {'n', 'o', 't', ' ', 'j', 's', 'o', 'n'};
    const auto outcome = read_request(request, kKey);
    ASSERT_TRUE(std::holds_alternative<KeyMismatch>(outcome));
    EXPECT_EQ(std::get<KeyMismatch>(outcome).command, "plugin:app|version");
  }
}

TEST(IpcRequest, ReadsAGoodCall) {
  // Header names in any case, a media-type parameter and a query string are accepted.
  SchemeRequest request = good_request();
  // Lower-cases every header name, so the later with_header must use "content-type" to replace the
  // lowered header.
  for (auto& h : request.headers) {
    for (auto& c : h.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  request = with_header(request, "content-type", "application/json; charset=utf-8");
  // A query string after the path must not alter the command read from it.
  request.url += "?ignored";
  const auto outcome = read_request(request, kKey);
  const auto* call = std::get_if<Call>(&outcome);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->command, "plugin:app|version");
  EXPECT_EQ(call->origin, "app://localhost");
  EXPECT_EQ(call->callback, 4000000000u);
  EXPECT_EQ(call->error, 17u);
  EXPECT_EQ(call->args, nlohmann::json({{"a", 1}}));
  EXPECT_FALSE(call->raw);

  // An octet-stream body sets raw and keeps its bytes unchanged, including 0 and 255.
  auto raw = with_header(good_request(), "Content-Type", "application/octet-stream");
  raw.body = {0, 255, 7};
  const auto raw_outcome = read_request(raw, kKey);
  const auto* raw_call = std::get_if<Call>(&raw_outcome);
  ASSERT_NE(raw_call, nullptr);
  EXPECT_TRUE(raw_call->raw);
  EXPECT_EQ(raw_call->raw_body, (std::vector<std::uint8_t>{0, 255, 7}));
}

// A web message and how it is read: its outcome's kind, and the reason, refusal text or
// command that outcome names.
struct MessageCase {
  const char* what;
  std::string text;
  // The value compared with the outcome's variant index.
  int kind;  // index in MessageOutcome
  std::string detail;
};

// Reads each message from a local page; a refusal goes to the message's error id.
void expect_messages(const std::vector<MessageCase>& cases, std::uint32_t error_id) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = read_message(c.text, "app://localhost/", kKey);
    // An ASSERT in this helper returns from it, so one failed case also skips the cases after it.
    ASSERT_EQ(static_cast<int>(outcome.index()), c.kind);
    // detail is compared against whichever of Unreadable, MessageRefusal or KeyMismatch the
    // outcome holds; for any other alternative it goes unchecked.
    if (const auto* u = std::get_if<Unreadable>(&outcome)) {
      EXPECT_EQ(u->reason, c.detail);
    }
    if (const auto* r = std::get_if<MessageRefusal>(&outcome)) {
      EXPECT_EQ(r->text, c.detail);
      EXPECT_EQ(r->error, error_id);
    }
    if (const auto* m = std::get_if<KeyMismatch>(&outcome)) {
      EXPECT_EQ(m->command, c.detail);
    }
  }
}

TEST(IpcMessage, ReadsTheFallbackMessage) {
  const std::string key(kKey);
  // The "id above 32 bits" message has no key, yet it is Unreadable, so ids are read before the
  // key. Once both ids are valid, a missing command or key becomes a refusal, while a wrong key
  // becomes a KeyMismatch naming the command.
  const std::vector<MessageCase> cases{
      {"not JSON", "{", 0, "the message is not a JSON object"},
      {"not an object", "[1]", 0, "the message is not a JSON object"},
      {"no error id", R"({"cmd":"x","callback":1,"key":")" + key + "\"}", 0, "the message has no valid callback ids"},
      {"id above 32 bits", R"({"cmd":"x","callback":1,"error":4294967296})", 0,
       "the message has no valid callback ids"},
      {"no command", R"({"callback":1,"error":2,"key":")" + key + "\"}", 1, "the message names no command"},
      {"no key", R"({"cmd":"x","callback":1,"error":2})", 1, "the message carries no invoke key"},
      {"wrong key", R"({"cmd":"plugin:log|log","callback":1,"error":2,"key":"nope"})", 2, "plugin:log|log"},
      {"bad raw payload", R"({"cmd":"x","callback":1,"error":2,"raw":true,"payload":[1,300],"key":")" + key + "\"}", 1,
       "the raw payload is not an array of bytes"},
  };
  expect_messages(cases, 2u);

  // The origin comes from the page URL as scheme, host and port; the path and query are dropped.
  // The unknown "options" field does not stop the call.
  const auto good = read_message(R"({"cmd":"plugin:app|name","callback":5,"error":6,"payload":{"v":[1]},)"
                                 R"("options":{"endpointFailed":true},"key":")" +
                                     key + "\"}",
                                 "https://example.com:8443/page?q", kKey);
  const auto* call = std::get_if<Call>(&good);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->origin, "https://example.com:8443");
  EXPECT_EQ(call->callback, 5u);
  EXPECT_EQ(call->error, 6u);
  EXPECT_EQ(call->args, nlohmann::json::parse(R"({"v":[1]})"));

  // A raw message's payload array of numbers becomes raw_body byte for byte.
  const auto raw =
      read_message(R"({"cmd":"x","callback":1,"error":2,"raw":true,"payload":[0,255],"key":")" + key + "\"}",
                   "app://localhost/", kKey);
  ASSERT_TRUE(std::holds_alternative<Call>(raw));
  EXPECT_EQ(std::get<Call>(raw).raw_body, (std::vector<std::uint8_t>{0, 255}));
}

// Arrays nested `depth` levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A record nested `depth` levels deep: {"a":{"a":...0...}}.
std::string deep_record(std::size_t depth) {
  std::string text;
  // Each level adds five opening characters and one closing brace, six in all, plus one for the
  // '0'. For example, depth 2 gives {"a":{"a":0}}, 13 characters.
  text.reserve(depth * 6 + 1);
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += '0';
  text.append(depth, '}');
  return text;
}

TEST(IpcRequest, RefusesABodyNestedDeeperThan128Levels) {
  struct Case {
    const char* what;
    std::string body;
    bool refused;
  };
  // Brackets inside a string do not count toward depth, and an escaped quote does not end the
  // string. Depth still counts after a string element.
  const std::vector<Case> cases{
      {"128 levels", nested(128), false},
      {"129 levels", nested(129), true},
      {"a record 100,000 levels deep", deep_record(100000), true},
      {"brackets inside a text", "[\"" + std::string(1000, '[') + "\"]", false},
      {"brackets after an escaped quote", R"(["\")" + std::string(1000, '{') + "\"]", false},
      {"deep after a text", R"(["x",)" + nested(200) + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = good_request();
    request.body.assign(c.body.begin(), c.body.end());
    const auto outcome = read_request(request, kKey);
    if (!c.refused) {
      EXPECT_TRUE(std::holds_alternative<Call>(outcome));
      continue;
    }
    const auto* response = std::get_if<SchemeResponse>(&outcome);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(body(*response), "the request body is nested deeper than 128 levels");
    EXPECT_EQ(header(*response, "Varenta-Status"), "error");
  }
  // The key test still comes first: a deep body with another key gets no answer.
  auto other_key = with_header(good_request(), "Varenta-Invoke-Key", "x");
  const std::string deep = deep_record(100000);
  other_key.body.assign(deep.begin(), deep.end());
  EXPECT_TRUE(std::holds_alternative<KeyMismatch>(read_request(other_key, kKey)));
}

TEST(IpcMessage, RefusesAMessageTooDeepOrTooLargeThroughItsErrorCallback) {
  const std::string key(kKey);
  const auto message = [](const std::string& payload, const std::string& tail) {
    return R"({"cmd":"plugin:app|version","callback":11,"error":12,"payload":)" + payload +
           R"(,"raw":false,"options":{"endpointFailed":true})" + tail + "}";
  };
  const std::string with_key = R"(,"key":")" + key + "\"";
  const std::string deep = deep_record(100000);
  const std::string too_deep = "the message is nested deeper than 128 levels";
  // A message's payload sits one level inside the message object. So nested(127) makes 128 levels
  // and is accepted, while nested(128) makes 129 and is refused. Depth is refused only after ids
  // and key are read: without ids the message is Unreadable, without a key it is refused for the
  // key. A wrong key gives KeyMismatch. Cutting deep_record's 600,001 characters at 300,000 leaves
  // unbalanced text, which reads as not an object.
  const std::vector<MessageCase> cases{
      {"127 levels in a message", message(nested(127), with_key), 3, ""},
      {"128 levels in a message", message(nested(128), with_key), 1, too_deep},
      {"a record 100,000 levels deep", message(deep, with_key), 1, too_deep},
      {"a deep record with another key", message(deep, R"(,"key":"nope")"), 2, "plugin:app|version"},
      {"a deep record without a key", message(deep, ""), 1, "the message carries no invoke key"},
      {"a deep record without ids", R"({"cmd":"x","payload":)" + deep + with_key + "}", 0,
       "the message has no valid callback ids"},
      {"a deep record in an array", "[" + deep + "]", 0, "the message is not a JSON object"},
      {"a deep record, cut short", message(deep, with_key).substr(0, 300000), 0, "the message is not a JSON object"},
  };
  expect_messages(cases, 12u);

  // Past the bound of 128 MiB: refused with its text, or dropped once its key is changed.
  std::string large = message("\"\"", with_key);
  // The offset 11 is the length of "payload":" so the 134,217,728 x's (128 << 20) land inside the
  // string. The whole message then exceeds 128 MiB by its other characters.
  large.insert(large.find("\"payload\":\"") + 11, std::size_t{128} << 20, 'x');
  const auto refused = read_message(large, "app://localhost/", kKey);
  ASSERT_TRUE(std::holds_alternative<MessageRefusal>(refused));
  EXPECT_EQ(std::get<MessageRefusal>(refused).text, "the message is larger than 128 MiB");
  EXPECT_EQ(std::get<MessageRefusal>(refused).error, 12u);
  // Overwrites the key with dashes of the same length, so only the key changes. The KeyMismatch
  // shows the key is checked before the size refusal.
  large.replace(large.rfind(key), key.size(), key.size(), '-');
  EXPECT_TRUE(std::holds_alternative<KeyMismatch>(read_message(large, "app://localhost/", kKey)));
}

TEST(IpcAnswer, CarriesTheStatusAndTheBodyByType) {
  // A JSON body is serialised compactly, and the non-ASCII character is kept as UTF-8 rather than
  // escaped.
  const auto ok = answer(true, nlohmann::json{{"x", "é"}});
  EXPECT_EQ(header(ok, "Varenta-Status"), "ok");
  EXPECT_EQ(header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(body(ok), "{\"x\":\"é\"}");
  // A string body is sent as text/plain with the error status and the same CORS header.
  const auto error = answer(false, "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(header(error, "Varenta-Status"), "error");
  EXPECT_EQ(header(error, "Content-Type"), "text/plain");
  EXPECT_EQ(body(error), "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(header(error, "Access-Control-Allow-Origin"), "*");
}

// An opaque or unparsable URL gives an empty origin, and a port is kept.
TEST(IpcUrl, FindsTheOriginOfADocument) {
  EXPECT_EQ(origin_of("app://localhost/settings"), "app://localhost");
  EXPECT_EQ(origin_of("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of("not a url"), "");
}

}  // namespace
