#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness.hpp"
#include "shell/channel.hpp"
#include "shell/groups.hpp"

namespace {

using bridge_test::Answer;
using bridge_test::Harness;
using nlohmann::json;

struct Case {
  std::string command;
  json args;
  std::string status;
  json result;  // the JSON answer, or the error text
};

void expect_answers(Harness& h, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const Answer answer = h.call(c.command, c.args.is_null() ? json::object() : c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == "ok") {
      EXPECT_EQ(answer.json(), c.result);
    } else {
      EXPECT_EQ(answer.body, c.result.get<std::string>());
    }
  }
}

const json kMonitor = json::parse(R"({"name":"fake-0","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},
  "workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1.0})");

TEST(Groups, WindowAndWebViewCommandsReadTheirState) {
  Harness h;
  h.run([&] {
    auto state = h.window().state();
    state.outer_position = {40, 30};
    state.frame = {2, 2, 20, 2};
    state.focused = true;
    state.visible = true;
    state.title = "Varenta";
    state.theme = platform::Theme::Dark;
    h.window().set_state(state);
    expect_answers(h, {
        {"plugin:window|get_all_windows", {}, "ok", json::array({"main"})},
        {"plugin:window|scale_factor", {}, "ok", 1.0},
        {"plugin:window|inner_size", {}, "ok", {{"width", 1600}, {"height", 1000}}},
        {"plugin:window|outer_size", {{"label", "main"}}, "ok", {{"width", 1604}, {"height", 1022}}},
        {"plugin:window|outer_position", {}, "ok", {{"x", 40}, {"y", 30}}},
        {"plugin:window|inner_position", {}, "ok", {{"x", 42}, {"y", 50}}},
        {"plugin:window|is_fullscreen", {}, "ok", false},
        {"plugin:window|is_minimized", {}, "ok", false},
        {"plugin:window|is_focused", {}, "ok", true},
        {"plugin:window|is_decorated", {}, "ok", true},
        {"plugin:window|is_resizable", {}, "ok", true},
        {"plugin:window|is_maximizable", {}, "ok", true},
        {"plugin:window|is_minimizable", {}, "ok", true},
        {"plugin:window|is_closable", {}, "ok", true},
        {"plugin:window|is_visible", {}, "ok", true},
        {"plugin:window|is_enabled", {}, "ok", true},
        {"plugin:window|is_always_on_top", {}, "ok", false},
        {"plugin:window|title", {}, "ok", "Varenta"},
        {"plugin:window|theme", {}, "ok", "dark"},
        {"plugin:window|current_monitor", {}, "ok", nullptr},
        {"plugin:window|primary_monitor", {}, "ok", kMonitor},
        {"plugin:window|available_monitors", {}, "ok", json::array({kMonitor})},
        {"plugin:window|monitor_from_point", {{"x", 1919}, {"y", 5}}, "ok", kMonitor},
        {"plugin:window|monitor_from_point", {{"x", 1920}, {"y", 5}}, "ok", nullptr},
        {"plugin:window|cursor_position", {}, "ok", {{"x", 0}, {"y", 0}}},
        {"plugin:window|activity_name", {}, "error", "activity_name is not available on this platform"},
        {"plugin:window|scene_identifier", {}, "error", "scene_identifier is not available on this platform"},
        {"plugin:window|title", {{"label", "other"}}, "error", "window not found"},
        {"plugin:window|is_maximized", {}, "ok", false},
        {"plugin:window|internal_toggle_maximize", {}, "ok", nullptr},
        {"plugin:window|is_maximized", {}, "ok", true},
        {"plugin:window|internal_toggle_maximize", {}, "ok", nullptr},
        {"plugin:window|is_maximized", {}, "ok", false},
        {"plugin:webview|get_all_webviews", {}, "ok", json::parse(R"([{"windowLabel":"main","label":"main"}])")},
        {"plugin:webview|webview_position", {}, "ok", {{"x", 0}, {"y", 0}}},
        {"plugin:webview|webview_size", {}, "ok", {{"width", 1600}, {"height", 1000}}},
        {"plugin:tray|new", {}, "error", "Command new not found"},
    });
    // A failing platform query reaches the page as its error text.
    h.window().fail("is_fullscreen");
    expect_answers(h, {{"plugin:window|is_fullscreen", {}, "error", "is_fullscreen failed"}});

    EXPECT_FALSE(h.webview().is_devtools_open());
    expect_answers(h, {{"plugin:webview|internal_toggle_devtools", {}, "ok", nullptr}});
    EXPECT_TRUE(h.webview().is_devtools_open());
    expect_answers(h, {{"plugin:webview|internal_toggle_devtools", {}, "ok", nullptr}});
    EXPECT_FALSE(h.webview().is_devtools_open());
  });
}

TEST(Groups, AppAndPathCommandsAnswer) {
  Harness h;
  h.run([&] {
    const std::string data_home = std::getenv("XDG_DATA_HOME");
    expect_answers(h, {
        {"plugin:app|version", {}, "ok", "0.2.1"},
        {"plugin:app|name", {}, "ok", "Varenta"},
        {"plugin:app|shell_version", {}, "ok", "1.0.0"},
        {"plugin:app|identifier", {}, "ok", "com.varentaread.desktop"},
        {"plugin:app|bundle_type", {}, "ok", nullptr},
        {"plugin:app|supports_multiple_windows", {}, "ok", true},
        {"plugin:app|register_listener", {{"event", "back-button"}, {"handler", 5}}, "ok", nullptr},
        {"plugin:app|remove_listener", {{"event", "back-button"}, {"handler", 5}}, "ok", nullptr},
        {"plugin:path|resolve_directory", {{"directory", 15}}, "ok", data_home + "/com.varentaread.desktop"},
        {"plugin:path|resolve_directory", {{"directory", 17}, {"path", "a/../b.log"}}, "ok",
         data_home + "/com.varentaread.desktop/logs/b.log"},
        {"plugin:path|resolve_directory", {{"directory", 999}}, "error", "unknown path"},
        {"plugin:path|join", {{"paths", {"a", "b/../c", "d/"}}}, "ok", "a/c/d"},
        {"plugin:path|join", {{"paths", {"a", "/abs"}}}, "ok", "/abs"},
        {"plugin:path|normalize", {{"path", "/x/./y//z/.."}}, "ok", "/x/y"},
        {"plugin:path|normalize", {{"path", ""}}, "ok", "."},
        {"plugin:path|resolve", {{"paths", {"/r", "s", "..", "t"}}}, "ok", "/r/t"},
        {"plugin:path|dirname", {{"path", "/a/b.txt"}}, "ok", "/a"},
        {"plugin:path|dirname", {{"path", "b.txt"}}, "error", "Couldn't get the parent directory"},
        {"plugin:path|extname", {{"path", "/a/b.tar.gz"}}, "ok", "gz"},
        {"plugin:path|extname", {{"path", "/a/b"}}, "error", "Couldn't get the extension of the file"},
        {"plugin:path|basename", {{"path", "/a/b.txt"}}, "ok", "b.txt"},
        {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "ok", "b"},
        {"plugin:path|basename", {{"path", "/a/dir/"}}, "ok", "dir"},
        {"plugin:path|is_absolute", {{"path", "/a"}}, "ok", true},
        {"plugin:path|is_absolute", {{"path", "a"}}, "ok", false},
    });
    const Answer bad = h.call("plugin:path|join", {{"paths", "not a list"}});
    EXPECT_EQ(bad.status, "error");
    EXPECT_TRUE(bad.body.starts_with("invalid args for command join: ")) << bad.body;
  });
}

TEST(Groups, EventsReachTheirListenersInThePage) {
  Harness h;
  h.run([&] {
    const Answer first = h.call("plugin:event|listen", {{"event", "progress"}, {"target", {{"kind", "Any"}}}, {"handler", 31}});
    const Answer second = h.call("plugin:event|listen", {{"event", "progress"}, {"target", {{"kind", "Webview"}, {"label", "other"}}}, {"handler", 32}});
    ASSERT_EQ(first.status, "ok");
    ASSERT_EQ(second.status, "ok");
    const auto first_id = first.json().get<std::uint32_t>();
    const auto second_id = second.json().get<std::uint32_t>();
    EXPECT_NE(first_id, second_id);

    expect_answers(h, {
        {"plugin:event|emit", {{"event", "progress"}, {"payload", {{"n", 1}}}}, "ok", nullptr},
        {"plugin:event|emit_to", {{"target", "other"}, {"event", "progress"}, {"payload", 2}}, "ok", nullptr},
        {"plugin:event|unlisten", {{"event", "progress"}, {"eventId", first_id}}, "ok", nullptr},
        {"plugin:event|emit", {{"event", "progress"}, {"payload", 3}}, "ok", nullptr},
        {"plugin:event|emit", {{"event", "bad name!"}}, "error",
         "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
    });
    h.backend().drain();
    const auto id = [](std::uint32_t n) { return std::to_string(n); };
    EXPECT_EQ(h.webview().evaluated_scripts(),
              (std::vector<std::string>{
                  R"(window.__varenta.runCallback(31, {"event":"progress","id":)" + id(first_id) + R"(,"payload":{"n":1}});)",
                  R"(window.__varenta.runCallback(32, {"event":"progress","id":)" + id(second_id) + R"(,"payload":{"n":1}});)",
                  R"(window.__varenta.runCallback(32, {"event":"progress","id":)" + id(second_id) + R"(,"payload":2});)",
                  R"(window.__varenta.runCallback(32, {"event":"progress","id":)" + id(second_id) + R"(,"payload":3});)",
              }));
  });
}

// A reload leaves the native side holding handlers and channel data of a page that is gone:
// the new document drops them, so events stop running stale callbacks and nothing piles up.
TEST(Groups, ANewDocumentDropsWhatTheOldPageLeft) {
  Harness h;
  h.run([&] {
    ASSERT_EQ(h.call("plugin:event|listen", {{"event", "progress"}, {"handler", 31}}).status, "ok");
    shell::Invoke call;
    call.webview_label = "main";
    auto channel = shell::channel_from_arg(h.app(), call, "__VARENTA_CHANNEL__:77");
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(channel->send(std::string(10000, 'x')));
    h.backend().drain();
    const std::string frame = h.webview().evaluated_scripts().back();
    const auto fetch_id = nlohmann::json::parse(frame.substr(frame.find('{'), frame.rfind('}') - frame.find('{') + 1))["fetch"];

    h.webview().attributes().on_page_load("app://localhost/");
    ASSERT_EQ(h.call("plugin:event|listen", {{"event", "progress"}, {"handler", 41}}).status, "ok");
    ASSERT_EQ(h.call("plugin:event|emit", {{"event", "progress"}, {"payload", 1}}).status, "ok");
    h.backend().drain();
    const auto scripts = h.webview().evaluated_scripts();
    EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(), [](const auto& s) { return s.find("runCallback(31,") != s.npos; }), 0);
    EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(), [](const auto& s) { return s.find("runCallback(41,") != s.npos; }), 1);
    const Answer fetched = h.call(std::string(acl::kChannelFetchCommand), {{"id", fetch_id}});
    EXPECT_EQ(fetched.status, "error");
    EXPECT_EQ(fetched.body, "channel data " + fetch_id.dump() + " not found");
  });
}

}  // namespace
