#pragma once
// An application on the fake backend with its main window open, a test table of granted
// commands, and calls delivered to the command endpoint as the web view would.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_backend.hpp"
#include "shell/app.hpp"

namespace bridge_test {

struct Answer {
  bool answered = false;
  std::string status;  // the status header
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class Harness {
 public:
  // With the program's own permission authority.
  Harness();
  // Grants only the named commands, to the window "main" for local pages.
  explicit Harness(const std::vector<std::string>& granted, std::vector<std::unique_ptr<shell::Plugin>> plugins = {});
  ~Harness();

  // Runs `body` on the loop thread once the main window exists, then ends the loop.
  void run(const std::function<void()>& body);

  shell::App& app() { return *app_; }
  platform::fake::FakeBackend& backend() { return *backend_; }
  platform::fake::FakeWindow& window() { return *backend_->window("main"); }
  platform::fake::FakeWebView& webview() { return *window().fake_webview(); }

  // A POST to the command endpoint; waits, running loop tasks, until it is answered.
  Answer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
              const std::string& origin = "app://localhost", const std::string& key = {});
  // The same with the body as it is sent, of the given content type, from a local page.
  Answer post(const std::string& command, std::string_view body, const std::string& content_type = "application/json");
  // The bytes of the last posted body that the backend read.
  std::size_t body_read() const { return body_read_; }
  // Runs loop tasks until `done` holds or two seconds have passed.
  bool pump_until(const std::function<bool()>& done);

 private:
  Harness(acl::Authority authority, std::vector<std::unique_ptr<shell::Plugin>> plugins);

  std::filesystem::path home_;
  platform::fake::FakeBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::size_t body_read_ = 0;

  Answer send(const std::string& command, std::string_view body, const std::string& content_type,
              const std::string& origin, const std::string& key);
};

// One row of a table of calls: the command, its argument record (none sends an empty one),
// and the answer expected: status "ok" with the JSON result, or the error text.
struct Case {
  std::string command;
  nlohmann::json args;
  std::string status;
  nlohmann::json result;
};

// Makes each call of the table and checks its answer.
inline void expect_answers(Harness& h, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const Answer answer = h.call(c.command, c.args.is_null() ? nlohmann::json::object() : c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == "ok") {
      EXPECT_EQ(answer.json(), c.result);
    } else {
      EXPECT_EQ(answer.body, c.result.get<std::string>());
    }
  }
}

}  // namespace bridge_test
