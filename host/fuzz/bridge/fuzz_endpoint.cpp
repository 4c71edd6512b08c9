// Calls from a page, over the command endpoint and the web-message fallback, through the
// request reader, the key test, the body parse, the access check against the program's own
// grants and the application's dispatch (on the fake backend, with no plugin registered, so
// every call that gets that far is answered "not found").
//
// An input starts from a request that passes every header check and makes changes to it:
//
//   <address after "ipc://localhost/">\n
//   <change>\n ...            "Name: value" sets a header, "Name" alone removes it;
//                             ":method: GET" sets the method, ":channel: message" sends the
//                             body as a message of the fallback channel instead
//   \n
//   <body>                    the JSON (or raw) body, or the message
//
// "@KEY@" anywhere stands for this run's invoke key. Seeds are in corpus/, a dictionary in
// endpoint.dict.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/fake/fake_backend.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/ipc.hpp"
#include "startup/create_context.hpp"
#include "support/ascii.hpp"

namespace {

using support::equals_ignoring_case;

constexpr std::string_view kKeyMark = "@KEY@";
constexpr std::string_view kLabel = "main";

shell::App& app() {
  static shell::App* instance = [] {
    config::Context context = startup::create_context({});
    auto backend =
        std::make_unique<platform::fake::FakeBackend>(platform::fake::FakeConfig{.require_main_thread = false});
    return new shell::App(std::move(context), {}, std::move(backend), nullptr);
  }();
  return *instance;
}

// Counts the answers a call gets; no plugin runs, so they all come before dispatch returns.
class CountingResolver final : public shell::Resolver {
 public:
  void resolve(nlohmann::ordered_json) override { ++answers; }
  void reject(std::string) override { ++answers; }
  int answers = 0;
};

std::string with_key(std::string_view text, const std::string& key) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find(kKeyMark, at);
    out.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos) return out;
    out.append(key);
    at = mark + kKeyMark.size();
  }
}

std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

void call(shell::ipc::Call parsed) {
  auto resolver = std::make_shared<CountingResolver>();
  shell::handle_call(app(), std::string(kLabel), std::move(parsed), resolver);
  if (resolver->answers != 1) std::abort();  // every call that passes the key test is answered once
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& key = app().invoke_key();
  const std::string input = with_key(std::string_view(reinterpret_cast<const char*>(data), size), key);
  std::string_view rest = input;

  platform::SchemeRequest request{
      .method = "POST",
      .url = "ipc://localhost/" + std::string(next_line(rest)),
      .headers = {{"Origin", "app://localhost"},
                  {"Content-Type", "application/json"},
                  {"Varenta-Callback", "1"},
                  {"Varenta-Error", "2"},
                  {"Varenta-Invoke-Key", key}},
      .body = {},
      .origin_document = {},
  };
  bool message = false;
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const std::size_t colon = line.find(':', 1);
    const std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (name == ":method") {
      request.method = value;
    } else if (name == ":channel") {
      message = value == "message";
    } else {
      std::erase_if(request.headers,
                    [name](const platform::HttpHeader& h) { return equals_ignoring_case(h.name, name); });
      if (colon != std::string_view::npos) request.headers.push_back({std::string(name), std::string(value)});
    }
  }
  request.body.assign(rest.begin(), rest.end());

  if (message) {
    std::string document;
    for (const auto& h : request.headers) {
      if (equals_ignoring_case(h.name, "Origin")) document = h.value + "/";
    }
    auto outcome = shell::ipc::read_message(rest, document, key);
    if (auto* parsed = std::get_if<shell::ipc::Call>(&outcome)) call(std::move(*parsed));
    return 0;
  }
  auto outcome = shell::ipc::read_request(request, key);
  if (auto* parsed = std::get_if<shell::ipc::Call>(&outcome)) {
    // A raw call carries the body it read; the arguments of any call write back.
    if (parsed->raw && parsed->raw_body != request.body) std::abort();
    (void)shell::ipc::answer(true, parsed->args);
    call(std::move(*parsed));
  }
  return 0;
}
