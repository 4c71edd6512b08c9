/*
 * Builds an application for bridge tests: a temporary data folder, an authority that is either the
 * program's own or one that grants a listed set of commands, and a fake backend handed to
 * shell::App. run hands the test body to the backend's ready callback and ends the loop after it.
 * Each call becomes a POST to the ipc scheme of the main web view, with the command escaped into
 * the path, and the loop is pumped until that delivery is answered or the deadline passes.
 */
#include "harness.hpp"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "assets/embedded.hpp"
#include "config/permissions.hpp"
#include "shell/ipc.hpp"
#include "startup/create_context.hpp"

namespace bridge_test {

namespace {
// Each named command gets one grant limited to the window main, and nothing is denied. A name
// listed twice gets two identical grants.
acl::Authority granting(const std::vector<std::string>& names) {
  acl::CommandTable table;
  for (const auto& name : names) table[name].push_back(acl::GrantEntry{.windows = {"main"}});
  return acl::Authority({}, acl::ResolvedTables{.allowed = std::move(table), .denied = {}}, false);
}
}  // namespace

Harness::Harness() : Harness(config::make_authority(), {}) {}

Harness::Harness(const std::vector<std::string>& granted, std::vector<std::unique_ptr<shell::Plugin>> plugins)
    : Harness(granting(granted), std::move(plugins)) {}

Harness::Harness(acl::Authority authority, std::vector<std::unique_ptr<shell::Plugin>> plugins) {
  // The random suffix keeps harnesses in parallel processes from sharing a folder. setenv's last
  // argument 1 overwrites any value already set, so path commands resolve inside this folder.
  home_ = std::filesystem::temp_directory_path() / ("bridge-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(home_);
  ::setenv("XDG_DATA_HOME", home_.c_str(), 1);

  config::Context context = startup::create_context({});
  context.authority = std::move(authority);
  // backend_ is taken before ownership moves into App, so it is only valid while app_ lives.
  auto backend =
      std::make_unique<platform::fake::FakeBackend>(platform::fake::FakeConfig{.require_main_thread = false});
  backend_ = backend.get();
  app_ = std::make_unique<shell::App>(std::move(context), std::move(plugins), std::move(backend), nullptr);
}

// app_ is reset first so the application and the backend it holds are gone before their folder is
// removed. Removal errors land in ec and are ignored.
Harness::~Harness() {
  app_.reset();
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

// body is captured by reference, which holds because app_->run does not return until the loop
// ends. Tasks left by the body are drained before quit.
void Harness::run(const std::function<void()>& body) {
  backend_->on_ready([this, &body] {
    body();
    backend_->drain();
    backend_->quit();
  });
  app_->run();
}

// done is checked before each drain, with a 200 microsecond sleep between rounds. After two
// seconds it answers false, so a lost reply fails the test instead of hanging it.
bool Harness::pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    backend_->drain();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

Answer Harness::call(const std::string& command, const nlohmann::json& args, const std::string& origin,
                     const std::string& key) {
  return send(command, args.dump(), "application/json", origin, key);
}

Answer Harness::post(const std::string& command, std::string_view body, const std::string& content_type) {
  return send(command, body, content_type, "app://localhost", {});
}

Answer Harness::send(const std::string& command, std::string_view body, const std::string& content_type,
                     const std::string& origin, const std::string& key) {
  // ':', '|', '%' and space are percent-encoded with two uppercase hex digits, so
  // plugin:window|title becomes plugin%3Awindow%7Ctitle. '%' is escaped too, so decoding the path
  // gives the command back unchanged.
  std::string path;
  for (const char c : command) {
    if (c == ':' || c == '|' || c == '%' || c == ' ') {
      char escaped[4];
      // escaped has room for '%', two hex digits and the terminator.
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      path += escaped;
    } else {
      path += c;
    }
  }
  // The callback and error ids are fixed at 1 and 2. The app's own invoke key is used unless the
  // caller chose one.
  auto delivery =
      webview().deliver("ipc", platform::SchemeRequest{
                                   .method = "POST",
                                   .url = "ipc://localhost/" + path,
                                   .headers = {{"Origin", origin},
                                               {"Content-Type", content_type},
                                               {"Varenta-Callback", "1"},
                                               {"Varenta-Error", "2"},
                                               {"Varenta-Invoke-Key", key.empty() ? app_->invoke_key() : key}},
                                   .body = {body.begin(), body.end()},
                                   .origin_document = origin + "/",
                               });
  body_read_ = delivery->body_read;
  Answer answer;
  // A call with a chosen key is expected to be dropped at once: no waiting for it.
  if (key.empty()) {
    // If the deadline passes, answered stays false and the caller's assertion reports it.
    pump_until([&] { return delivery->answered; });
  } else {
    backend_->drain();
  }
  answer.answered = delivery->answered;
  // Only the status header is kept; if it is missing, status stays empty.
  for (const auto& h : delivery->response.headers) {
    if (h.name == shell::ipc::kStatusHeader) answer.status = h.value;
  }
  answer.body.assign(delivery->response.body.begin(), delivery->response.body.end());
  return answer;
}

}  // namespace bridge_test
