// The image and menu groups on the fake backend, called as a page calls them.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using bridge_test::Answer;
using bridge_test::Harness;
using nlohmann::json;

using bridge_test::Case;
using bridge_test::expect_answers;

// On an error answer the body is error text, not JSON, so a null value is returned instead of
// parsing it; later comparisons then fail rather than throw.
json ok(Harness& h, const std::string& command, const json& args) {
  const Answer answer = h.call(command, args);
  EXPECT_EQ(answer.status, "ok") << command << " " << args.dump() << ": " << answer.body;
  return answer.status == "ok" ? answer.json() : json();
}

// The first libpng call with a null buffer only reports the size needed; the second writes into a
// buffer of that size, and resize trims it to the bytes written. A row stride of 0 means rows
// packed at width x 4 bytes.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
  std::vector<std::uint8_t> out(size);
  EXPECT_NE(png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr), 0);
  out.resize(size);
  return out;
}

// A 3 x 2 image whose every byte differs, transparency included.
const std::vector<std::uint8_t> kPixels{255, 0,  0,  255, 0,  255, 0,  200, 0,  0,   255, 100,
                                        10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 0};

// The PNG of `bytes` that claims another size in its header (CRC made good).
std::vector<std::uint8_t> with_header_size(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
  // PNG stores numbers big-endian, so the highest byte of v goes to at and the lowest to at + 3.
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // After the 8-byte signature, IHDR's 4-byte length and 4-byte type put width at 16 and height at
  // 20. The chunk's CRC covers its type and 13 data bytes, 17 bytes from offset 12, and is stored
  // at 29, so the altered header still passes the checksum and only the size check can refuse it.
  put(16, width);
  put(20, height);
  put(29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
  return bytes;
}

// The same 3 x 2 image is made three ways, from raw pixels, PNG bytes and a file, and each must
// report the same size and every pixel byte, so a decoder that drops alpha or swaps channels
// fails. Refusals follow: wrong byte counts, sizes out of range, non-images, a missing file and
// closed or foreign ids.
TEST(ImageGroup, ImagesAreMadeReadAndRefused) {
  Harness h;
  h.run([&] {
    const auto png = encode_png(3, 2, kPixels);
    const auto made = ok(h, "plugin:image|new", {{"rgba", kPixels}, {"width", 3}, {"height", 2}});
    const auto decoded = ok(h, "plugin:image|from_bytes", {{"bytes", png}});
    // The process id in the name keeps test processes running at once from writing the same file.
    const auto file = std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(::getpid()) + ".png");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const auto read = ok(h, "plugin:image|from_path", {{"path", file.string()}});
    // The file is removed as soon as it is read, before any check, so a failing check leaves
    // nothing behind.
    std::filesystem::remove(file);
    for (const auto& rid : {made, decoded, read}) {
      expect_answers(h, {
                            {"plugin:image|size", {{"rid", rid}}, "ok", {{"width", 3}, {"height", 2}}},
                            {"plugin:image|rgba", {{"rid", rid}}, "ok", kPixels},
                        });
    }

    const std::string not_image = "the bytes are not a PNG, JPEG or ICO image";
    const auto width_range = [](const std::string& command) {
      return "invalid args for command " + command + ": `width` must be a whole number from 1 to 32768";
    };
    // Cutting the last 20 bytes leaves a valid start that fails partway through decoding. The
    // decoder supplies the rest of that message, so only its prefix is checked at the end.
    auto truncated = png;
    truncated.resize(png.size() - 20);
    // 2 x 2 pixels need 2 x 2 x 4 = 16 bytes, so 15 is refused with both counts named. Width 0,
    // -1, 1.5, 1e300, the largest 64-bit value and a text all give the same range error. 32768 x
    // 32768 is within the side limit but far over 64 Mi pixels. After resources|close the id no
    // longer names an image.
    expect_answers(
        h,
        {
            {"plugin:image|new",
             {{"rgba", std::vector<int>(15, 1)}, {"width", 2}, {"height", 2}},
             "error",
             "the RGBA bytes do not match the size: 15 bytes for 2 x 2 pixels, which need 16"},
            {"plugin:image|new", {{"rgba", json::array()}, {"width", 0}, {"height", 2}}, "error", width_range("new")},
            {"plugin:image|new", {{"rgba", json::array()}, {"width", -1}, {"height", 2}}, "error", width_range("new")},
            {"plugin:image|new", {{"rgba", json::array()}, {"width", 1.5}, {"height", 2}}, "error", width_range("new")},
            {"plugin:image|new",
             {{"rgba", json::array()}, {"width", 1e300}, {"height", 2}},
             "error",
             width_range("new")},
            {"plugin:image|new",
             {{"rgba", json::array()}, {"width", 18446744073709551615ull}, {"height", 2}},
             "error",
             width_range("new")},
            {"plugin:image|new", {{"rgba", json::array()}, {"width", "2"}, {"height", 2}}, "error", width_range("new")},
            {"plugin:image|new",
             {{"rgba", json::array()}, {"width", 32768}, {"height", 32768}},
             "error",
             "the image is larger than 32768 pixels a side or 64 Mi pixels"},
            {"plugin:image|new",
             {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
             "error",
             "invalid args for command new: `rgba` must be a list of whole numbers from 0 to 255"},
            {"plugin:image|new",
             {{"rgba", {1, 2, 3, -4}}, {"width", 1}, {"height", 1}},
             "error",
             "invalid args for command new: `rgba` must be a list of whole numbers from 0 to 255"},
            {"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}, "error", not_image},
            {"plugin:image|from_bytes", {{"bytes", json::array()}}, "error", not_image},
            {"plugin:image|from_bytes",
             {{"bytes", "PNG"}},
             "error",
             "invalid args for command from_bytes: `bytes` must be a list of whole numbers from 0 to 255"},
            {"plugin:image|from_bytes",
             {{"bytes", with_header_size(png, 100000, 100000)}},
             "error",
             "the image bytes do not decode: the image is larger than 32768 pixels a side or 64 Mi pixels"},
            {"plugin:image|from_path",
             {{"path", "/nonexistent/picture.png"}},
             "error",
             "the image file /nonexistent/picture.png cannot be read: No such file or directory"},
            {"plugin:image|size", {{"rid", 999}}, "error", "resource id 999 is not an image"},
            {"plugin:image|rgba",
             {{"rid", -1}},
             "error",
             "invalid args for command rgba: `rid` must be a whole number from 0 to 4294967295"},
            {"plugin:resources|close", {{"rid", made}}, "ok", nullptr},
            {"plugin:image|size", {{"rid", made}}, "error", "resource id " + made.dump() + " is not an image"},
        });
    const Answer bad = h.call("plugin:image|from_bytes", {{"bytes", truncated}});
    EXPECT_EQ(bad.status, "error");
    EXPECT_TRUE(bad.body.starts_with("the image bytes do not decode: ")) << bad.body;
  });
}

// --- Menus -------------------------------------------------------------------------------

json item(const std::string& kind, json options) { return {{"kind", kind}, {"options", std::move(options)}}; }

// Depth-first and in order: an entry is checked before its children, so the first match wins, and
// nullptr comes back if nothing has that text.
const platform::MenuEntry* entry_named(const std::vector<platform::MenuEntry>& entries, const std::string& text) {
  for (const auto& entry : entries) {
    if (entry.text == text) return &entry;
    if (const auto* found = entry_named(entry.items, text)) return found;
  }
  return nullptr;
}

// The page's callbacks run for "menu-event", in order: their payloads.
std::vector<json> menu_events(Harness& h) {
  h.backend().drain();
  std::vector<json> payloads;
  for (const auto& script : h.webview().evaluated_scripts()) {
    if (!script.starts_with("window.__varenta.runCallback(51, ")) continue;
    // The JSON between the script's first and last braces is the event record.
    const auto record = json::parse(script.substr(script.find('{'), script.rfind('}') - script.find('{') + 1));
    EXPECT_EQ(record["event"], "menu-event");
    payloads.push_back(record["payload"]);
  }
  return payloads;
}

// Builds a menu bar with a File submenu of five items and a disabled Help item, then reads and
// edits it through item ids, shows it as the window's menu and as popups, and checks the events
// that activations send.
TEST(MenuGroup, MenusAreBuiltEditedAndShown) {
  Harness h;
  h.run([&] {
    ASSERT_EQ(h.call("plugin:event|listen", {{"event", "menu-event"}, {"handler", 51}}).status, "ok");
    const auto icon = ok(h, "plugin:image|new", {{"rgba", kPixels}, {"width", 3}, {"height", 2}});
    // Nested descriptions are built in one call: each item has a kind and options, and a Submenu
    // takes its children in items.
    const auto menu = ok(
        h, "plugin:menu|new",
        item("Menu",
             {{"id", "bar"},
              {"items",
               {item("Submenu", {{"id", "file"},
                                 {"text", "File"},
                                 {"items",
                                  {item("MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}}),
                                   item("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}),
                                   item("Predefined", {{"item", "separator"}}),
                                   item("Icon", {{"id", "pic"}, {"text", "Picture"}, {"icon", icon}}),
                                   item("Predefined", {{"item", "copy"}})}}}),
                item("MenuItem", {{"id", "help"}, {"text", "Help"}, {"enabled", false}})}}}));
    ASSERT_EQ(menu["id"], "bar");
    ASSERT_EQ(menu["kind"], "Menu");
    const auto rid = menu["rid"];
    const auto top = ok(h, "plugin:menu|items", {{"rid", rid}});
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]["id"], "file");
    EXPECT_EQ(top[0]["kind"], "Submenu");
    EXPECT_EQ(top[1]["kind"], "MenuItem");
    const auto file = top[0]["rid"];
    // Items inside the submenu are reached by get on the top menu with their id, which shows that
    // get searches below the first level.
    const auto open = ok(h, "plugin:menu|get", {{"rid", rid}, {"id", "open"}})["rid"];
    const auto wrap = ok(h, "plugin:menu|get", {{"rid", rid}, {"id", "wrap"}})["rid"];
    const auto pic = ok(h, "plugin:menu|get", {{"rid", rid}, {"id", "pic"}})["rid"];
    const auto help = top[1]["rid"];

    // Each setter is followed by a read showing it took. Commands that do not fit an item's kind
    // name that kind in the error, and an id of the wrong resource type is refused. A menu cannot
    // be appended to itself or placed inside another menu as an item.
    expect_answers(
        h,
        {
            {"plugin:menu|get", {{"rid", rid}, {"id", "nothing"}}, "ok", nullptr},
            {"plugin:menu|text", {{"rid", open}}, "ok", "Open"},
            {"plugin:menu|set_text", {{"rid", open}, {"text", "Open…"}}, "ok", nullptr},
            {"plugin:menu|text", {{"rid", open}}, "ok", "Open…"},
            {"plugin:menu|is_enabled", {{"rid", help}}, "ok", false},
            {"plugin:menu|set_enabled", {{"rid", help}, {"enabled", true}}, "ok", nullptr},
            {"plugin:menu|is_enabled", {{"rid", help}}, "ok", true},
            {"plugin:menu|is_checked", {{"rid", wrap}}, "ok", true},
            {"plugin:menu|set_checked", {{"rid", wrap}, {"checked", false}}, "ok", nullptr},
            {"plugin:menu|is_checked", {{"rid", wrap}}, "ok", false},
            {"plugin:menu|set_icon", {{"rid", pic}, {"icon", nullptr}}, "ok", nullptr},
            {"plugin:menu|set_icon", {{"rid", pic}, {"icon", icon}}, "ok", nullptr},
            {"plugin:menu|set_accelerator", {{"rid", open}, {"accelerator", "Ctrl+Shift+F5"}}, "ok", nullptr},
            {"plugin:menu|text", {{"rid", rid}}, "error", "text does not apply to a Menu"},
            {"plugin:menu|set_checked",
             {{"rid", open}, {"checked", true}},
             "error",
             "set_checked does not apply to a MenuItem"},
            {"plugin:menu|set_icon", {{"rid", open}, {"icon", icon}}, "error", "set_icon does not apply to a MenuItem"},
            {"plugin:menu|set_icon",
             {{"rid", pic}, {"icon", open}},
             "error",
             "resource id " + open.dump() + " is not an image"},
            {"plugin:menu|items", {{"rid", open}}, "error", "items does not apply to a MenuItem"},
            {"plugin:menu|text",
             {{"rid", icon}},
             "error",
             "resource id " + icon.dump() + " is not a menu or menu item"},
            {"plugin:menu|set_as_windows_menu_for_nsapp",
             {{"rid", file}},
             "error",
             "set_as_windows_menu_for_nsapp is not available on this platform"},
            {"plugin:menu|set_as_help_menu_for_nsapp",
             {{"rid", file}},
             "error",
             "set_as_help_menu_for_nsapp is not available on this platform"},
            {"plugin:menu|new", item("Toolbar", json::object()), "error", "unknown menu item kind `Toolbar`"},
            {"plugin:menu|new", item("Predefined", {{"item", "print"}}), "error",
             "unknown predefined menu item `print`"},
            {"plugin:menu|append", {{"rid", file}, {"items", file}}, "error", "a menu cannot contain itself"},
            {"plugin:menu|append", {{"rid", file}, {"items", rid}}, "error", "a menu cannot be an item; use a submenu"},
            {"plugin:menu|set_as_window_menu",
             {{"rid", file}},
             "error",
             "set_as_window_menu does not apply to a Submenu"},
        });

    // Editing a menu.
    const auto item_rid = [&](const json& description) { return ok(h, "plugin:menu|new", description)["rid"]; };
    // These items are made on their own first, so their ids can be passed to prepend, append,
    // insert and remove.
    const auto first = item_rid(item("MenuItem", {{"id", "first"}, {"text", "First"}}));
    const auto last = item_rid(item("MenuItem", {{"id", "last"}, {"text", "Last"}}));
    const auto middle = item_rid(item("MenuItem", {{"id", "middle"}, {"text", "Middle"}}));
    const auto ids = [&] {
      std::vector<std::string> out;
      for (const auto& entry : ok(h, "plugin:menu|items", {{"rid", file}})) out.push_back(entry["id"]);
      return out;
    };
    // The predefined separator and copy items were given no id, so their ids are read from before
    // rather than spelled out.
    const auto before = ids();
    ASSERT_EQ(before.size(), 5u);
    // Traced: prepend gives six items with first at 0; append adds last and new for eight; insert
    // at 2 puts middle after open for nine. Positions 0 to 9 are then valid, so 10 is refused with
    // that range.
    expect_answers(h, {
                          {"plugin:menu|prepend", {{"rid", file}, {"items", first}}, "ok", nullptr},
                          {"plugin:menu|append",
                           {{"rid", file}, {"items", {last, item("MenuItem", {{"id", "new"}, {"text", "New"}})}}},
                           "ok",
                           nullptr},
                          {"plugin:menu|insert", {{"rid", file}, {"items", middle}, {"position", 2}}, "ok", nullptr},
                          {"plugin:menu|insert",
                           {{"rid", file}, {"items", middle}, {"position", 10}},
                           "error",
                           "invalid args for command insert: `position` must be a whole number from 0 to 9"},
                      });
    EXPECT_EQ(ids(), (std::vector<std::string>{"first", "open", "middle", "wrap", before[2], "pic", before[4], "last",
                                               "new"}));
    // Position 8 is the last of the nine, so new is removed and its description returned.
    const auto removed = ok(h, "plugin:menu|remove_at", {{"rid", file}, {"position", 8}});
    EXPECT_EQ(removed["id"], "new");
    // A second remove of middle finds it gone. remove_at 99 is past the end yet answers ok with
    // null. Removing first and last brings File back to its five original items, which the bar
    // checks below rely on.
    expect_answers(
        h, {
               {"plugin:menu|remove", {{"rid", file}, {"item", middle}}, "ok", nullptr},
               {"plugin:menu|remove", {{"rid", file}, {"item", middle}}, "error", "the item is not in the menu"},
               {"plugin:menu|remove_at", {{"rid", file}, {"position", 99}}, "ok", nullptr},
               {"plugin:menu|remove_at",
                {{"rid", file}, {"position", -1}},
                "error",
                "invalid args for command remove_at: `position` must be a whole number from 0 to 4294967295"},
               {"plugin:menu|remove", {{"rid", file}, {"item", first}}, "ok", nullptr},
               {"plugin:menu|remove", {{"rid", file}, {"item", last}}, "ok", nullptr},
           });

    // The window's menu bar shows the menu, and follows its changes.
    EXPECT_FALSE(h.window().menu());
    // Before this the window has no menu; afterwards the bar shows the menu as edited so far.
    expect_answers(h, {{"plugin:menu|set_as_window_menu", {{"rid", rid}}, "ok", nullptr}});
    auto bar = h.window().menu();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->size(), 2u);
    EXPECT_EQ((*bar)[0].kind, platform::MenuEntry::Kind::Submenu);
    EXPECT_EQ((*bar)[0].text, "File");
    ASSERT_EQ((*bar)[0].items.size(), 5u);
    const auto& shown_open = (*bar)[0].items[0];
    EXPECT_EQ(shown_open.text, "Open…");
    // The accelerator set earlier as Ctrl+Shift+F5 is shown parsed into its modifier flags and
    // key.
    EXPECT_EQ(shown_open.accelerator, (platform::Accelerator{.control = true, .shift = true, .key = "F5"}));
    EXPECT_EQ((*bar)[0].items[1].kind, platform::MenuEntry::Kind::Check);
    EXPECT_FALSE((*bar)[0].items[1].checked);
    EXPECT_EQ((*bar)[0].items[2].kind, platform::MenuEntry::Kind::Standard);
    EXPECT_EQ((*bar)[0].items[2].standard, platform::StandardItem::Separator);
    ASSERT_TRUE((*bar)[0].items[3].icon);
    EXPECT_EQ((*bar)[0].items[3].icon->rgba, kPixels);
    // A predefined copy item gets its text and Ctrl+C accelerator without the page giving either.
    EXPECT_EQ((*bar)[0].items[4].standard, platform::StandardItem::Copy);
    EXPECT_EQ((*bar)[0].items[4].text, "Copy");
    EXPECT_EQ((*bar)[0].items[4].accelerator, (platform::Accelerator{.control = true, .key = "C"}));
    EXPECT_TRUE((*bar)[1].enabled);

    // An edit made after the menu is shown reaches the shown bar.
    expect_answers(h, {{"plugin:menu|set_text", {{"rid", help}, {"text", "Manual"}}, "ok", nullptr}});
    EXPECT_EQ(h.window().menu()->at(1).text, "Manual");

    // Activations reach the page as "menu-event" with the item's id; a check item flips.
    EXPECT_TRUE(h.window().activate_menu_entry(shown_open.handle));
    EXPECT_TRUE(h.window().activate_menu_entry((*bar)[0].items[1].handle));
    EXPECT_EQ(menu_events(h), (std::vector<json>{"open", "wrap"}));
    expect_answers(h, {{"plugin:menu|is_checked", {{"rid", wrap}}, "ok", true}});
    EXPECT_TRUE(entry_named(*h.window().menu(), "Wrap")->checked);
    // A disabled item is not activated.
    expect_answers(h, {{"plugin:menu|set_enabled", {{"rid", open}, {"enabled", false}}, "ok", nullptr}});
    // After disabling open, activation fails and no event is added, so the count stays at the two
    // already sent.
    EXPECT_FALSE(h.window().activate_menu_entry(shown_open.handle));
    EXPECT_EQ(menu_events(h).size(), 2u);

    // A context menu, at a position or at the pointer.
    expect_answers(h, {
                          {"plugin:menu|popup", {{"rid", file}, {"at", {{"x", 10.5}, {"y", 20}}}}, "ok", nullptr},
                          {"plugin:menu|popup", {{"rid", file}}, "ok", nullptr},
                          {"plugin:menu|popup",
                           {{"rid", file}, {"at", {{"x", 1e300}, {"y", 20}}}},
                           "error",
                           "invalid args for command popup: `x` must be a number from -16777216 to 16777216"},
                          {"plugin:menu|popup", {{"rid", file}, {"window", "other"}}, "error", "window not found"},
                          {"plugin:menu|popup", {{"rid", open}}, "error", "popup does not apply to a MenuItem"},
                      });
    // Only the two popups that succeeded are recorded: the first at the position given, fractions
    // kept, and the second with no position, at the pointer.
    const auto popups = h.window().popups();
    ASSERT_EQ(popups.size(), 2u);
    ASSERT_TRUE(popups[0].position);
    EXPECT_EQ(popups[0].position->x, 10.5);
    EXPECT_EQ(popups[0].position->y, 20);
    EXPECT_FALSE(popups[1].position);
    // An activation in a popup's entries sends its id like one in the bar.
    EXPECT_TRUE(h.window().activate_menu_entry(entry_named(popups[1].items, "Picture")->handle, true));
    EXPECT_EQ(menu_events(h).back(), "pic");

    // The app's menu shows in a window without a menu of its own.
    const auto defaults = ok(h, "plugin:menu|create_default", json::object());
    EXPECT_EQ(defaults["kind"], "Menu");
    expect_answers(h, {{"plugin:menu|set_as_app_menu", {{"rid", defaults["rid"]}}, "ok", nullptr}});
    EXPECT_EQ(h.window().menu()->at(0).text, "File");  // still the window's own menu
    std::vector<std::string> texts;
    for (const auto& each : ok(h, "plugin:menu|items", {{"rid", defaults["rid"]}})) {
      texts.push_back(ok(h, "plugin:menu|text", {{"rid", each["rid"]}}));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit", "Window"}));
    // The Edit submenu of the default menu holds eight items.
    const auto edit = ok(h, "plugin:menu|items", {{"rid", defaults["rid"]}})[1]["rid"];
    std::vector<std::string> edits;
    for (const auto& each : ok(h, "plugin:menu|items", {{"rid", edit}})) edits.push_back(each["kind"]);
    EXPECT_EQ(edits.size(), 8u);
  });
}

// Accelerator text is read without regard to case and is stored with a normalized key name.
// CommandOrControl maps to control, Option to alt and Meta to super, and a bare key with no
// modifier is accepted.
TEST(MenuGroup, AcceleratorsAreReadOrRefused) {
  Harness h;
  h.run([&] {
    const auto menu = ok(h, "plugin:menu|new", item("Menu", {{"items", {item("MenuItem", {{"text", "Go"}})}}}));
    const auto go = ok(h, "plugin:menu|items", {{"rid", menu["rid"]}})[0]["rid"];
    ASSERT_EQ(h.call("plugin:menu|set_as_window_menu", {{"rid", menu["rid"]}}).status, "ok");
    using A = platform::Accelerator;
    const std::vector<std::pair<std::string, A>> valid{
        {"Ctrl+Q", A{.control = true, .key = "Q"}},
        {"CommandOrControl+Shift+z", A{.control = true, .shift = true, .key = "Z"}},
        {"alt+ENTER", A{.alt = true, .key = "Enter"}},
        {"Super+F24", A{.super = true, .key = "F24"}},
        {"Option+Meta+pagedown", A{.alt = true, .super = true, .key = "PageDown"}},
        {"7", A{.key = "7"}},
    };
    for (const auto& [text, expected] : valid) {
      SCOPED_TRACE(text);
      ASSERT_EQ(h.call("plugin:menu|set_accelerator", {{"rid", go}, {"accelerator", text}}).status, "ok");
      EXPECT_EQ(h.window().menu()->at(0).accelerator, expected);
    }
    // Passing null removes the accelerator from the shown item.
    ASSERT_EQ(h.call("plugin:menu|set_accelerator", {{"rid", go}, {"accelerator", nullptr}}).status, "ok");
    EXPECT_FALSE(h.window().menu()->at(0).accelerator);
    // Refused texts: empty, a trailing plus, a repeated modifier, an unknown modifier, function
    // keys outside F1 to F24 or zero-padded, a key longer than one character that is not a named
    // key, and a modifier with no key.
    for (const std::string text : {"", "Ctrl+", "Ctrl+Ctrl+A", "Hyper+A", "F25", "F0", "F01", "Ctrl+AB", "Shift"}) {
      expect_answers(h, {{"plugin:menu|set_accelerator",
                          {{"rid", go}, {"accelerator", text}},
                          "error",
                          "invalid accelerator `" + text + "`"}});
    }
    // A value that is neither text nor null fails argument reading instead of accelerator parsing.
    expect_answers(h, {{"plugin:menu|set_accelerator",
                        {{"rid", go}, {"accelerator", 5}},
                        "error",
                        "invalid args for command set_accelerator: `accelerator` must be a text or null"}});
  });
}

}  // namespace
