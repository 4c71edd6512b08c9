/*
 * Drives the window, webview, app, path, event and channel command groups through the bridge
 * harness, posting each call as a page would and comparing the status header and body that come
 * back. Each test builds a Harness and does its work inside run, so every call happens on the loop
 * thread once the main window exists. Most checks are tables handed to expect_answers, which calls
 * the rows in order, so a row can depend on the state an earlier row left, as the maximize and
 * devtools toggles do. Which page callbacks an event reached is read back from the scripts the
 * fake web view evaluated.
 */
#include "shell/groups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "shell/channel.hpp"

namespace {

using bridge_test::Answer;
using bridge_test::Harness;
using nlohmann::json;

using bridge_test::Case;
using bridge_test::expect_answers;

// The one monitor every monitor query below expects: a 1920 x 1080 screen at the origin whose work
// area is 40 pixels shorter (1080 - 1040). Any test that reads monitors compares against this
// exact record, so it must match what the fake backend reports field for field.
const json kMonitor = json::parse(R"({"name":"fake-0","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},
  "workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1.0})");

// Seeds the fake window's state, then checks each read-only window and webview query against it,
// along with the error paths: a platform-only query, an unknown label, a command of a group with
// no such command, and a query made to fail.
TEST(Groups, WindowAndWebViewCommandsReadTheirState) {
  Harness h;
  h.run([&] {
    // auto deduces a value here, so this is a copy; the edits reach the window only through
    // set_state below.
    auto state = h.window().state();
    state.outer_position = {40, 30};
    // The expected answers read these four fields as left, right, top, bottom: inner position (42,
    // 50) is the outer (40, 30) plus left 2 and top 20, and outer size 1604 x 1022 is the inner
    // 1600 x 1000 plus 2 + 2 across and 20 + 2 down.
    state.frame = {2, 2, 20, 2};
    state.focused = true;
    state.visible = true;
    state.title = "Varenta";
    state.theme = platform::Theme::Dark;
    h.window().set_state(state);
    // Row order matters: is_maximized is read before and after each internal_toggle_maximize, so
    // the toggles must stay between those reads. monitor_from_point tests the monitor's edge,
    // where x = 1919 is the last column of the 1920-wide screen and x = 1920 falls outside and
    // answers null. A label other than main answers window not found, and a command missing from
    // its group answers with its own name in the text.
    expect_answers(
        h, {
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
               {"plugin:window|current_monitor", {}, "ok", kMonitor},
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

    // Devtools is checked on the fake web view itself before and after each call, showing that one
    // toggle opens it and the next closes it.
    EXPECT_FALSE(h.webview().is_devtools_open());
    expect_answers(h, {{"plugin:webview|internal_toggle_devtools", {}, "ok", nullptr}});
    EXPECT_TRUE(h.webview().is_devtools_open());
    expect_answers(h, {{"plugin:webview|internal_toggle_devtools", {}, "ok", nullptr}});
    EXPECT_FALSE(h.webview().is_devtools_open());
  });
}

// App commands answer fixed metadata, and the listener pair takes the same event and handler for
// register and remove. Path commands are checked for folder resolution, joining, normalizing and
// splitting, each with its error text.
TEST(Groups, AppAndPathCommandsAnswer) {
  Harness h;
  h.run([&] {
    // The Harness constructor sets XDG_DATA_HOME to its own temporary folder, so the variable is
    // present and the expected paths do not depend on the machine running the test.
    const std::string data_home = std::getenv("XDG_DATA_HOME");
    // resolve_directory answers a folder under the data home, and a relative path added to it is
    // normalized, so a/../b.log leaves b.log. join drops earlier parts when a later one is
    // absolute, normalize turns an empty path into ".", and resolve applies ".." as it goes, so
    // /r, s, .., t gives /r/t.
    expect_answers(
        h, {
               {"plugin:app|version", {}, "ok", "0.2.1"},
               {"plugin:app|name", {}, "ok", "Varenta"},
               {"plugin:app|shell_version", {}, "ok", "1.0.0"},
               {"plugin:app|identifier", {}, "ok", "com.varentaread.desktop"},
               {"plugin:app|bundle_type", {}, "ok", nullptr},
               {"plugin:app|supports_multiple_windows", {}, "ok", true},
               {"plugin:app|register_listener", {{"event", "back-button"}, {"handler", 5}}, "ok", nullptr},
               {"plugin:app|remove_listener", {{"event", "back-button"}, {"handler", 5}}, "ok", nullptr},
               {"plugin:path|resolve_directory", {{"directory", 15}}, "ok", data_home + "/com.varentaread.desktop"},
               {"plugin:path|resolve_directory",
                {{"directory", 17}, {"path", "a/../b.log"}},
                "ok",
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
    // A paths value that is text rather than a list fails when the arguments are read. Only the
    // prefix is compared, so the wording of the parser's detail after it can change without
    // breaking this test.
    const Answer bad = h.call("plugin:path|join", {{"paths", "not a list"}});
    EXPECT_EQ(bad.status, "error");
    EXPECT_TRUE(bad.body.starts_with("invalid args for command join: ")) << bad.body;
  });
}

// Two listeners on one event, one for any target and one for the web view labelled other, show how
// emit, emit_to and unlisten choose which callbacks run.
TEST(Groups, EventsReachTheirListenersInThePage) {
  Harness h;
  h.run([&] {
    const Answer first =
        h.call("plugin:event|listen", {{"event", "progress"}, {"target", {{"kind", "Any"}}}, {"handler", 31}});
    const Answer second =
        h.call("plugin:event|listen",
               {{"event", "progress"}, {"target", {{"kind", "Webview"}, {"label", "other"}}}, {"handler", 32}});
    ASSERT_EQ(first.status, "ok");
    ASSERT_EQ(second.status, "ok");
    // listen answers the new listener's id. The ids must differ, or the unlisten of the first id
    // below could not drop one listener and keep the other.
    const auto first_id = first.json().get<std::uint32_t>();
    const auto second_id = second.json().get<std::uint32_t>();
    EXPECT_NE(first_id, second_id);

    // Traced through: the first emit reaches handlers 31 and 32; emit_to other reaches only 32;
    // after unlisten of the first id, the third emit reaches only 32. The bad name is refused with
    // an error and delivers nothing, so four callbacks are expected in all.
    expect_answers(
        h, {
               {"plugin:event|emit", {{"event", "progress"}, {"payload", {{"n", 1}}}}, "ok", nullptr},
               {"plugin:event|emit_to", {{"target", "other"}, {"event", "progress"}, {"payload", 2}}, "ok", nullptr},
               {"plugin:event|unlisten", {{"event", "progress"}, {"eventId", first_id}}, "ok", nullptr},
               {"plugin:event|emit", {{"event", "progress"}, {"payload", 3}}, "ok", nullptr},
               {"plugin:event|emit",
                {{"event", "bad name!"}},
                "error",
                "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
           });
    // Deliveries are queued as loop tasks, so the queue is drained before the evaluated scripts
    // are read.
    h.backend().drain();
    const auto id = [](std::uint32_t n) { return std::to_string(n); };
    // Each callback script carries the handler number as its first argument and the listener's id,
    // not the handler, as the record's id. The list is compared whole and in delivery order.
    EXPECT_EQ(
        h.webview().evaluated_scripts(),
        (std::vector<std::string>{
            R"(window.__varenta.runCallback(31, {"event":"progress","id":)" + id(first_id) + R"(,"payload":{"n":1}});)",
            R"(window.__varenta.runCallback(32, {"event":"progress","id":)" + id(second_id) +
                R"(,"payload":{"n":1}});)",
            R"(window.__varenta.runCallback(32, {"event":"progress","id":)" + id(second_id) + R"(,"payload":2});)",
            R"(window.__varenta.runCallback(32, {"event":"progress","id":)" + id(second_id) + R"(,"payload":3});)",
        }));
  });
}

// Numbers a page sends are read only within the range of what the command takes: a number
// out of range is the command's argument error, never a wrapped or undefined value.
TEST(Groups, NumbersOutOfRangeAreArgumentErrors) {
  // Unlike the default harness, this one grants only the listed commands and adds window-state,
  // updater and log plugins built with chosen settings, so those groups' argument readers can be
  // reached.
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(plugins::window_state::Builder().with_state_flags(plugins::window_state::kAllFlags).build());
  plugins.push_back(plugins::updater::Builder().build());
  plugins.push_back(plugins::log::Builder().level(logging::Level::Info).clear_targets().build());
  Harness h({"plugin:window|monitor_from_point", "plugin:event|listen", "plugin:event|unlisten",
             "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:resources|close",
             "plugin:path|resolve_directory", "plugin:window-state|save_window_state",
             "plugin:window-state|restore_state", "plugin:updater|check", "plugin:updater|download", "plugin:log|log"},
            std::move(plugins));
  // The range texts for the four integer types the commands read. Each error below names the
  // argument and one of these ranges, so a command that switches the type it reads will fail here.
  const std::string i64 = "must be a number from -9223372036854775808 to 9223372036854775807";
  const std::string u32 = "must be a number from 0 to 4294967295";
  const std::string u64 = "must be a number from 0 to 18446744073709551615";
  const std::string i32 = "must be a number from -2147483648 to 2147483647";
  // monitor_from_point reads both axes as 64-bit signed numbers; the error names whichever axis
  // was out of range, so a row with both in range is never listed.
  const auto point = [&](const char* axis) {
    return "invalid args for command monitor_from_point: `" + std::string(axis) + "` " + i64;
  };
  // The window-state commands report range errors in their own wording rather than the shared
  // invalid args form.
  const std::string flags = "the argument `flags` of `save_window_state` must be an unsigned 32-bit integer";
  struct BadNumber {
    std::string command;
    std::string body;
    std::string error;
  };
  // Bodies are raw text posted as is, so numbers such as 1e300 and 1e400 reach the parser exactly
  // as written. 9.3e18 and -9.3e18 lie just past the 64-bit signed range of about ±9.22e18,
  // testing the bound rather than a far value.
  const std::vector<BadNumber> cases{
      {"plugin:window|monitor_from_point", R"({"x":1e300,"y":5})", point("x")},
      {"plugin:window|monitor_from_point", R"({"x":-1e300,"y":5})", point("x")},
      {"plugin:window|monitor_from_point", R"({"x":5,"y":1.7e308})", point("y")},
      {"plugin:window|monitor_from_point", R"({"x":-1.7e308,"y":5})", point("x")},
      // A number past the range of a double is refused as it is read: no command sees infinity.
      {"plugin:window|monitor_from_point", R"({"x":1e400,"y":5})", "the request body is not valid JSON"},
      {"plugin:window|monitor_from_point", R"({"x":9.3e18,"y":5})", point("x")},
      {"plugin:window|monitor_from_point", R"({"x":5,"y":-9.3e18})", point("y")},
      {"plugin:event|listen", R"({"event":"e","handler":-1})", "invalid args for command listen: `handler` " + u32},
      {"plugin:event|listen", R"({"event":"e","handler":4294967296})",
       "invalid args for command listen: `handler` " + u32},
      {"plugin:event|listen", R"({"event":"e","handler":1e300})", "invalid args for command listen: `handler` " + u32},
      {"plugin:event|unlisten", R"({"event":"e","eventId":-1})", "invalid args for command unlisten: `eventId` " + u32},
      {"plugin:app|register_listener", R"({"event":"e","handler":-1})",
       "invalid args for command register_listener: `handler` " + u32},
      {"plugin:app|remove_listener", R"({"event":"e","handler":1e300})",
       "invalid args for command remove_listener: `handler` " + u32},
      {"plugin:resources|close", R"({"rid":-1})", "invalid args for command close: `rid` " + u32},
      {"plugin:resources|close", R"({"rid":4294967297})", "invalid args for command close: `rid` " + u32},
      {std::string(shell::kChannelFetchCommand), R"({"id":-1})", "invalid args for command fetch: `id` " + u64},
      {std::string(shell::kChannelFetchCommand), R"({"id":1e20})", "invalid args for command fetch: `id` " + u64},
      // 2^32 + 15 would wrap to 15, a known folder.
      {"plugin:path|resolve_directory", R"({"directory":4294967311})",
       "invalid args for command resolve_directory: `directory` " + i32},
      {"plugin:path|resolve_directory", R"({"directory":-1e300})",
       "invalid args for command resolve_directory: `directory` " + i32},
      {"plugin:window-state|save_window_state", R"({"flags":4294967296})", flags},
      {"plugin:window-state|save_window_state", R"({"flags":-1})", flags},
      {"plugin:window-state|save_window_state", R"({"flags":1e300})", flags},
      {"plugin:window-state|restore_state", R"({"label":"main","flags":1e30})",
       "the argument `flags` of `restore_state` must be an unsigned 32-bit integer"},
      {"plugin:updater|check", R"({"timeout":1e300})",
       "invalid args `timeout` for command `check`: invalid type: number, expected u64"},
      {"plugin:updater|check", R"({"timeout":-1})",
       "invalid args `timeout` for command `check`: invalid type: number, expected u64"},
      {"plugin:updater|download", R"({"rid":4294967296,"onEvent":"__VARENTA_CHANNEL__:1"})",
       "invalid args `rid` for command `download`: resource id out of range"},
      {"plugin:log|log", R"({"level":1e300,"message":"m"})",
       "invalid args `level` for command `log`: expected a whole number from 1 to 5, found the number 1e+300"},
      {"plugin:log|log", R"({"level":3,"message":"m","line":4294967296})",
       "invalid args `line` for command `log`: expected an unsigned 32-bit integer, found the number 4294967296"},
  };
  // SCOPED_TRACE labels a failure with the row's command and body. answered is asserted first, so
  // a call that gets no answer stops the run instead of comparing an empty body.
  h.run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + c.body);
      const Answer answer = h.post(c.command, c.body);
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, "error");
      EXPECT_EQ(answer.body, c.error);
    }
    // In range, a fraction counts as its integer part, as before.
    expect_answers(h, {{"plugin:window|monitor_from_point", {{"x", 1919.9}, {"y", 5}}, "ok", kMonitor}});
  });
}

// A reload leaves the native side holding handlers and channel data of a page that is gone:
// the new document drops them, so events stop running stale callbacks and nothing piles up.
TEST(Groups, ANewDocumentDropsWhatTheOldPageLeft) {
  Harness h;
  h.run([&] {
    // Handler 31 is registered by the page before the reload and 41 by the page after it; the
    // counts below tell them apart.
    ASSERT_EQ(h.call("plugin:event|listen", {{"event", "progress"}, {"handler", 31}}).status, "ok");
    shell::Invoke call;
    call.webview_label = "main";
    // channel_from_arg reads a channel from the text a page would pass as an argument, tied to the
    // web view named in call; a null result would make every later step meaningless, hence the
    // assert.
    auto channel = shell::channel_from_arg(h.app(), call, "__VARENTA_CHANNEL__:77");
    ASSERT_NE(channel, nullptr);
    // The 10000-byte message leaves a frame whose record holds a fetch id, so the data stays on
    // the native side until the page fetches it. That held data is what the reload must drop.
    ASSERT_TRUE(channel->send(std::string(10000, 'x')));
    h.backend().drain();
    // The last evaluated script is the channel's frame; the JSON between its first and last braces
    // is the record holding the fetch id.
    const std::string frame = h.webview().evaluated_scripts().back();
    const auto fetch_id =
        nlohmann::json::parse(frame.substr(frame.find('{'), frame.rfind('}') - frame.find('{') + 1))["fetch"];

    // Simulates a new document loading at the local origin; from here on, the handler and channel
    // data the old page left should be gone.
    h.webview().attributes().on_page_load("app://localhost/");
    ASSERT_EQ(h.call("plugin:event|listen", {{"event", "progress"}, {"handler", 41}}).status, "ok");
    ASSERT_EQ(h.call("plugin:event|emit", {{"event", "progress"}, {"payload", 1}}).status, "ok");
    h.backend().drain();
    const auto scripts = h.webview().evaluated_scripts();
    // Across all scripts, including those from before the reload, handler 31 must have run zero
    // times and 41 once for the emit after the reload.
    EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(),
                            [](const auto& s) { return s.find("runCallback(31,") != s.npos; }),
              0);
    EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(),
                            [](const auto& s) { return s.find("runCallback(41,") != s.npos; }),
              1);
    // The held data was dropped with the old page, so the fetch fails and the error text carries
    // the id exactly as JSON writes it.
    const Answer fetched = h.call(std::string(acl::kChannelFetchCommand), {{"id", fetch_id}});
    EXPECT_EQ(fetched.status, "error");
    EXPECT_EQ(fetched.body, "channel data " + fetch_id.dump() + " not found");
  });
}

}  // namespace
