/*
 * Tests the bridge between pages and native commands through a Harness, which starts the
 * application with a test web view and backend. Each test does its work inside h.run. Endpoint
 * calls go through h.call, which takes a JSON body, an origin and an optional key, or through
 * h.post, which takes a raw body and a content type. Fallback messages go through
 * webview().post_message, and backend().drain() then runs the queued work so that
 * evaluated_scripts can be read. Test plugins enter by passing their grants and instances to the
 * Harness. The checks cover the start-up scripts, the invoke key, ACL answers, worker answers,
 * bounds on nesting and body size, channels, resources and the group order.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "harness.hpp"
#include "shell/channel.hpp"
#include "shell/groups.hpp"

namespace {

using bridge_test::Answer;
using bridge_test::Harness;
using nlohmann::json;

// Restarts the search one character past each match, so overlapping matches are counted: "aaa"
// contains "aa" twice.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Bridge, PagesGetTheScriptsInOrderWithTheKeyOnlyInTheTransport) {
  Harness h;
  h.run([&] {
    const auto& scripts = h.webview().attributes().initialization_scripts;
    const std::string key = h.app().invoke_key();
    ASSERT_EQ(key.size(), 20u);
    // Eight scripts in a fixed order, each found by a marker text. The invoke key must appear
    // exactly once, in the transport script at index 2. The key is removed before the '@' check so
    // that its characters are not counted.
    ASSERT_EQ(scripts.size(), 8u);
    const std::vector<std::string> marks{
        "Object.defineProperty(window, 'ipc'",  // the web-message object
        "'__VARENTA_SHELL__'",                  // bootstrap
        "'postCall'",                           // transport
        "'metadata'",                           // metadata
        "'pattern'",                            // core
        "'path'",                               // the path group's constants
        "data-varenta-drag-region",             // the window group's drag region
        "KeyI",                                 // the web-view group's key script
    };
    for (std::size_t i = 0; i < marks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NE(scripts[i].find(marks[i]), std::string::npos);
      EXPECT_EQ(count(scripts[i], key), i == 2 ? 1u : 0u);
      std::string text = scripts[i];
      if (const auto at = text.find(key); at != std::string::npos) text.erase(at, key.size());
      EXPECT_EQ(text.find('@'), std::string::npos) << "an unfilled placeholder";
    }
    EXPECT_NE(scripts[0].find("messageHandlers[\"ipc\"]"), std::string::npos);
    EXPECT_NE(scripts[2].find("\"ipc://localhost/\""), std::string::npos);
    EXPECT_NE(scripts[3].find("label: \"main\""), std::string::npos);
    // With prototype freezing off, the core script carries the literal "if (false)" in front of
    // the freeze.
    EXPECT_NE(scripts[4].find("if (false) Object.freeze(Object.prototype)"), std::string::npos);
  });
}

TEST(Bridge, TheInvokeKeyIsNewForEveryRun) {
  Harness a, b;
  // Two harnesses are two runs, so their keys must differ.
  EXPECT_NE(a.app().invoke_key(), b.app().invoke_key());
}

TEST(Bridge, EndpointAnswersGrantsRefusalsAndNotFound) {
  Harness h;
  h.run([&] {
    struct Case {
      std::string command;
      std::string origin;
      std::string status;
      std::string body;
    };
    // The same command is refused when the plugin name's case differs, when it comes from another
    // origin, or when it is not granted. own_command from the app's origin passes the ACL but is
    // "not found". The tray commands report "not found" with the bare command name because no tray
    // group is registered.
    const std::vector<Case> cases{
        {"plugin:app|version", "app://localhost", "ok", "\"0.2.1\""},
        {"plugin:window|set_title", "app://localhost", "error", "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:App|version", "app://localhost", "error", "Command plugin:App|version not allowed by ACL"},
        {"plugin:app|version", "https://example.com", "error", "Command plugin:app|version not allowed by ACL"},
        {"own_command", "https://example.com", "error", "Command own_command not allowed by ACL"},
        {"own_command", "app://localhost", "error", "Command own_command not found"},
        {"plugin:app|nothing", "app://localhost", "error", "Command plugin:app|nothing not allowed by ACL"},
        {"plugin:window|start_dragging", "app://localhost", "error",
         "Command plugin:window|start_dragging not allowed by ACL"},
        {"plugin:tray|new", "app://localhost", "error", "Command new not found"},
        {"plugin:tray|set_menu", "app://localhost", "error", "Command set_menu not found"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " from " + c.origin);
      const Answer answer = h.call(c.command, json::object(), c.origin);
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.body, c.body);
    }
  });
}

TEST(Bridge, AWrongKeyDropsTheRequestWithOneLineNamingNeitherKey) {
  Harness h;
  h.run([&] {
    // Twenty zeros, the same length as the real key, so only the value differs.
    const std::string wrong = "00000000000000000000";
    testing::internal::CaptureStderr();
    const Answer answer = h.call("plugin:app|version", json::object(), "app://localhost", wrong);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer.answered);
    // A wrong key gives no answer and exactly one log line. That line names the command but
    // neither key.
    EXPECT_EQ(count(err, "\n"), 1u);
    EXPECT_NE(err.find("invoke key mismatch"), std::string::npos);
    EXPECT_NE(err.find("plugin:app|version"), std::string::npos);
    EXPECT_EQ(err.find(wrong), std::string::npos);
    EXPECT_EQ(err.find(h.app().invoke_key()), std::string::npos);
  });
}

// A plugin whose command answers from a worker thread.
class SlowPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "slow"; }
  bool has_command(std::string_view command) const override { return command == "echo" || command == "forget"; }
  // "forget" drops the resolver on a worker without answering. "echo" records the worker's thread
  // and answers with its arguments.
  void invoke(shell::PluginHost& app, shell::Invoke call) override {
    if (call.command == "forget") {
      app.spawn([call = std::move(call)]() mutable { call.resolver.reset(); });
      return;
    }
    app.spawn([call = std::move(call)] {
      worker_answered = std::this_thread::get_id();
      call.resolve(call.args);
    });
  }
  // Written on the worker and read by the test after the answer has arrived.
  static inline std::thread::id worker_answered;
};

TEST(Bridge, AnswersFromWorkersReachThePageOnTheLoopThread) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<SlowPlugin>());
  Harness h({"plugin:slow|echo", "plugin:slow|forget"}, std::move(plugins));
  h.run([&] {
    const Answer first = h.call("plugin:slow|echo", json{{"n", 1}});
    const Answer second = h.call("plugin:slow|echo", json{{"n", 2}});
    EXPECT_EQ(first.json(), json({{"n", 1}}));
    EXPECT_EQ(second.json(), json({{"n", 2}}));
    EXPECT_NE(SlowPlugin::worker_answered, std::this_thread::get_id());
    // A resolver released unanswered on a worker abandons its request on the loop thread.
    EXPECT_FALSE(h.call("plugin:slow|forget", json::object(), "app://localhost", h.app().invoke_key()).answered);
  });
}

TEST(Bridge, TheFallbackChannelAnswersByRunningTheCallbackInThePage) {
  Harness h;
  h.run([&] {
    const std::string key = h.app().invoke_key();
    const auto message = [&](const std::string& cmd, const std::string& with_key) {
      return json{{"cmd", cmd},     {"callback", 11},
                  {"error", 12},    {"payload", json::object()},
                  {"raw", false},   {"options", {{"endpointFailed", true}}},
                  {"key", with_key}}
          .dump();
    };
    // Answers come back as runCallback scripts: 11 on success and 12 on refusal. The settings page
    // is refused window|close, and another origin is refused app|version. The wrong-key message
    // runs no script and only logs, so four messages give three scripts.
    h.webview().post_message(message("plugin:app|version", key), "app://localhost/");
    h.webview().post_message(message("plugin:window|close", key), "app://localhost/settings");
    h.webview().post_message(message("plugin:app|version", key), "https://example.com/");
    testing::internal::CaptureStderr();
    h.webview().post_message(message("plugin:app|version", "wrong"), "app://localhost/");
    const std::string err = testing::internal::GetCapturedStderr();
    h.backend().drain();
    EXPECT_EQ(h.webview().evaluated_scripts(),
              (std::vector<std::string>{
                  "window.__varenta.runCallback(11, \"0.2.1\");",
                  "window.__varenta.runCallback(12, \"Command plugin:window|close not allowed by ACL\");",
                  "window.__varenta.runCallback(12, \"Command plugin:app|version not allowed by ACL\");",
              }));
    EXPECT_NE(err.find("invoke key mismatch"), std::string::npos);
    EXPECT_EQ(err.find(key), std::string::npos);
  });
}

// A record nested `depth` levels deep: {"a":{"a":...0...}}.
std::string deep_record(std::size_t depth) {
  // For example, depth 2 gives {"a":{"a":0}}.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += '0';
  text.append(depth, '}');
  return text;
}

// JSON nested far deeper than the bound, over the endpoint and over the fallback channel, is
// refused with its text, from this page or another origin's, and the host goes on.
TEST(Bridge, DeepJsonIsRefusedWithItsTextAndTheHostGoesOn) {
  Harness h;
  h.run([&] {
    const std::string too_deep_body = "the request body is nested deeper than 128 levels";
    // A listener for "deep" gives the emit somewhere to go. The refusal must happen anyway.
    ASSERT_EQ(h.call("plugin:event|listen", {{"event", "deep"}, {"handler", 31}}).status, "ok");
    // Depths of 70000 and 100000 are far past the 128-level bound.
    for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
             {"plugin:event|emit", R"({"event":"deep","payload":)" + deep_record(70000) + "}"},
             {"plugin:app|version", deep_record(100000)},
         }) {
      SCOPED_TRACE(command);
      const Answer answer = h.post(command, body);
      EXPECT_EQ(answer.status, "error");
      EXPECT_EQ(answer.body, too_deep_body);
    }

    const std::string key = h.app().invoke_key();
    const auto message = [&](const std::string& cmd, std::size_t depth) {
      return R"({"cmd":")" + cmd + R"(","callback":11,"error":12,"payload":)" + deep_record(depth) +
             R"(,"raw":false,"options":{"endpointFailed":true},"key":")" + key + "\"}";
    };
    h.webview().post_message(message("plugin:app|version", 100000), "app://localhost/");
    h.webview().post_message(message("plugin:event|emit", 70000), "app://localhost/");
    h.webview().post_message(message("plugin:app|version", 100000), "https://example.com/");
    h.backend().drain();
    const std::string refused = R"(window.__varenta.runCallback(12, "the message is nested deeper than 128 levels");)";
    EXPECT_EQ(h.webview().evaluated_scripts(), (std::vector<std::string>(3, refused)));

    // After the refusals, an ordinary call still answers.
    EXPECT_EQ(h.call("plugin:app|version").body, "\"0.2.1\"");
  });
}

// A plugin that answers with the length of the raw body it was given.
class BytesPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "bytes"; }
  bool has_command(std::string_view command) const override { return command == "count"; }
  void invoke(shell::PluginHost&, shell::Invoke call) override { call.resolve(call.raw_body.size()); }
};

TEST(Bridge, TheEndpointTakesBodiesUpTo64MiBAndReadsNoMore) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<BytesPlugin>());
  Harness h({"plugin:bytes|count"}, std::move(plugins));
  h.run([&] {
    // 64 << 20 is 67,108,864 bytes. A 30,000,000-byte body and a body of exactly the bound are
    // both accepted.
    const std::size_t bound = std::size_t{64} << 20;
    for (const std::size_t size : {std::size_t{30'000'000}, bound}) {
      SCOPED_TRACE(size);
      const Answer answer = h.post("plugin:bytes|count", std::string(size, 'b'), "application/octet-stream");
      EXPECT_EQ(answer.status, "ok");
      EXPECT_EQ(answer.body, std::to_string(size));
    }
    for (const std::string type : {"application/octet-stream", "application/json"}) {
      SCOPED_TRACE(type);
      const Answer answer = h.post("plugin:bytes|count", std::string(bound + 1, '1'), type);
      EXPECT_EQ(answer.status, "error");
      EXPECT_EQ(answer.body, "the request body is larger than 64 MiB");
      // For either content type, one byte over the bound is refused. body_read may pass the bound
      // by at most 16 KiB, so the rest of the body is never read.
      EXPECT_LE(h.body_read(), bound + 16384);  // reading stopped at the bound
    }
  });
}

TEST(Bridge, ChannelsSendIndexedMessagesAndKeepLargeOnesForTheFetchCommand) {
  Harness h;
  h.run([&] {
    shell::Invoke call;
    call.webview_label = "main";
    // Only "__VARENTA_CHANNEL__:" followed by a number names a channel. Plain text, a non-numeric
    // id or a bare number give null.
    EXPECT_EQ(shell::channel_from_arg(h.app(), call, "plain text"), nullptr);
    EXPECT_EQ(shell::channel_from_arg(h.app(), call, "__VARENTA_CHANNEL__:x1"), nullptr);
    EXPECT_EQ(shell::channel_from_arg(h.app(), call, 42), nullptr);
    auto channel = shell::channel_from_arg(h.app(), call, "__VARENTA_CHANNEL__:77");
    ASSERT_NE(channel, nullptr);

    // Both sends come from another thread. The small object goes inline with index 0, while the
    // 10000-character string is over the inline limit and is sent as a fetch id with index 1.
    std::thread worker([&] {
      EXPECT_TRUE(channel->send({{"event", "Started"}}));
      EXPECT_TRUE(channel->send(std::string(10000, 'x')));
    });
    worker.join();
    h.backend().drain();
    const auto scripts = h.webview().evaluated_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], R"(window.__varenta.runCallback(77, {"index":0,"message":{"event":"Started"}});)");
    ASSERT_TRUE(scripts[1].starts_with(R"(window.__varenta.runCallback(77, {"fetch":)"));
    // Takes the JSON object from the first '{' to the last '}' of the script.
    const auto frame =
        json::parse(scripts[1].substr(scripts[1].find('{'), scripts[1].rfind('}') - scripts[1].find('{') + 1));
    EXPECT_EQ(frame["index"], 1);

    // The fetch command passes without a grant, answers once, and only to the same page.
    const Answer fetched = h.call(std::string(acl::kChannelFetchCommand), {{"id", frame["fetch"]}});
    EXPECT_EQ(fetched.status, "ok");
    EXPECT_EQ(fetched.json(), std::string(10000, 'x'));
    // A fetch id answers once, so the second fetch is an error.
    const Answer again = h.call(std::string(acl::kChannelFetchCommand), {{"id", frame["fetch"]}});
    EXPECT_EQ(again.status, "error");
  });
}

// Counts live instances through a shared atomic, so the test sees when a table destroys its
// resources.
class Held final : public shell::Resource {
 public:
  explicit Held(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  ~Held() override { --alive_; }

 private:
  std::atomic<int>& alive_;
};

TEST(Bridge, ResourcesCloseOneEntryAndCleanUpReleasesTheRest) {
  Harness h;
  std::atomic<int> alive = 0;
  h.run([&] {
    auto table = h.app().resources_of("main");
    ASSERT_NE(table, nullptr);
    const auto first = table->add(std::make_shared<Held>(alive));
    table->add(std::make_shared<Held>(alive));
    EXPECT_EQ(h.call("plugin:resources|close", {{"rid", first}}).status, "ok");
    // Closing the first resource leaves only the second one alive.
    EXPECT_EQ(alive, 1);
    const Answer again = h.call("plugin:resources|close", {{"rid", first}});
    // Closing the same id again names it as invalid. An argument that is not a number fails while
    // the arguments are read.
    EXPECT_EQ(again.body, "resource id " + std::to_string(first) + " is invalid");
    const Answer bad = h.call("plugin:resources|close", {{"rid", "one"}});
    EXPECT_EQ(bad.status, "error");
    EXPECT_TRUE(bad.body.starts_with("invalid args for command close: ")) << bad.body;
  });
  // The loop has ended: the clean-up before exit released what the page still held.
  EXPECT_EQ(alive, 0);
}

TEST(Bridge, TheBuiltInGroupsAreRegisteredInOrderWithoutATray) {
  Harness h;
  h.run([&] {
    std::vector<std::string> names;
    for (const auto& plugin : h.app().plugins()) names.emplace_back(plugin->name());
    // Groups are registered in this order, and "tray" is not among them.
    EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image",
                                               "menu", "channel"}));
  });
}

}  // namespace
