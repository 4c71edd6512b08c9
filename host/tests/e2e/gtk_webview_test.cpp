// The GTK backend's web view on a real display: custom schemes (a page under app://localhost
// posting to ipc://localhost, answered later from the loop), initialisation scripts, the
// web-message channel, script evaluation, and a request that is never answered.
#include "platform/gtk/gtk_webview.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace {

using namespace platform;

constexpr std::string_view kPage = R"(<!DOCTYPE html><html><body><script>
const post = (m) => window.webkit.messageHandlers.test.postMessage(JSON.stringify(m));
let dropped = 'pending';
fetch('ipc://localhost/drop', {method: 'POST', body: 'x'}).then(() => dropped = 'settled', () => dropped = 'failed');
fetch('ipc://localhost/plugin%3Alog%7Clog', {method: 'POST', body: 'hello \u00e9',
    headers: {'Content-Type': 'text/plain', 'X-Call-Id': '42'}})
  .then(async (r) => {
    const text = await r.text();
    setTimeout(() => post({status: r.status, text, state: r.headers.get('X-State'), init: window.initRan,
                           order: window.initOrder, dropped, origin: location.origin}), 300);
  }, (e) => post({error: String(e)}));
</script></body></html>)";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string header(const SchemeRequest& request, std::string_view name) {
  for (const auto& h : request.headers) {
    if (::strcasecmp(h.name.c_str(), std::string(name).c_str()) == 0) return h.value;
  }
  return "";
}

TEST(GtkWebView, SchemesScriptsAndMessagesWorkTogether) {
  auto backend = make_backend();
  ASSERT_TRUE(backend->create_event_loop().ok());

  std::unique_ptr<Window> window;
  std::vector<SchemeRequest> ipc_requests;
  std::unique_ptr<SchemeResponder> unanswered;
  std::vector<std::string> messages;
  std::vector<std::string> message_documents;

  // Every answer of the endpoint allows the page's origin to read it.
  const auto answer = [](int status, std::string_view body) {
    return SchemeResponse{.status = status,
                          .headers = {{"Content-Type", "text/plain"},
                                      {"Access-Control-Allow-Origin", "*"},
                                      {"Access-Control-Allow-Headers", "*"},
                                      {"Access-Control-Expose-Headers", "X-State"},
                                      {"X-State", "ok"}},
                          .body = bytes(body)};
  };

  // A bounded run: the loop is ended after 30 seconds whatever happens.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) backend->quit();
  });

  backend->run([&](LoopEvent) {
    WindowAttributes attrs{.label = "main", .title = "Varenta", .inner_size = {800, 600}};
    auto made = backend->create_window(attrs, [](const WindowEvent&) {});
    ASSERT_TRUE(made.ok()) << made.error();
    window = std::move(made).value();

    WebViewAttributes web;
    web.label = "main";
    web.url = "app://localhost/";
    web.data_directory = std::filesystem::path(std::getenv("HOME")) / "profile";
    web.initialization_scripts = {"window.initOrder = 'first';",
                                  "window.initOrder += ',second'; window.initRan = true;"};
    web.schemes.emplace_back("app", [](SchemeRequest, std::unique_ptr<SchemeResponder> responder) {
      responder->respond({.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = bytes(kPage)});
    });
    web.schemes.emplace_back("ipc", [&](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
      if (request.method == "OPTIONS") return responder->respond(answer(204, ""));
      const bool drop = request.url.ends_with("/drop");
      ipc_requests.push_back(std::move(request));
      if (drop) {
        unanswered = std::move(responder);  // kept, never answered
        return;
      }
      // Answered later, from the loop, as a command finishing elsewhere would.
      backend->dispatch(
          [&answer, r = std::shared_ptr<SchemeResponder>(std::move(responder))] { r->respond(answer(200, "pong")); });
    });
    web.message_handler_name = "test";
    web.on_message = [&](std::string text, std::string document) {
      messages.push_back(std::move(text));
      message_documents.push_back(std::move(document));
      if (messages.size() == 1) {
        window->webview()->evaluate_script("window.webkit.messageHandlers.test.postMessage('evaluated')");
      } else {
        backend->quit();
      }
    };
    auto view = window->create_webview(std::move(web));
    ASSERT_TRUE(view.ok()) << view.error();
    (void)window->show();
  });
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();

  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            R"({"status":200,"text":"pong","state":"ok","init":true,"order":"first,second","dropped":"pending",)"
            R"("origin":"app://localhost"})");
  EXPECT_EQ(messages[1], "evaluated");
  EXPECT_EQ(message_documents[0], "app://localhost/");

  ASSERT_EQ(ipc_requests.size(), 2u);
  const SchemeRequest* call = nullptr;
  for (const auto& r : ipc_requests) {
    if (r.url.ends_with("log")) call = &r;
  }
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->method, "POST");
  EXPECT_EQ(call->url, "ipc://localhost/plugin%3Alog%7Clog");
  EXPECT_EQ(std::string(call->body.begin(), call->body.end()), "hello \xc3\xa9");
  EXPECT_EQ(header(*call, "X-Call-Id"), "42");
  EXPECT_EQ(header(*call, "Origin"), "app://localhost");
  EXPECT_EQ(call->origin_document, "app://localhost/");
  EXPECT_EQ(window->webview()->url(), "app://localhost/");

  unanswered.reset();  // released without an answer
  window.reset();
}

}  // namespace

namespace {

// What a shell command prints.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The error dialog is modal, titled as asked, shows the error icon (red, in the icon theme
// the install script installs), and a user's Escape closes it.
TEST(GtkErrorDialog, ShowsTheErrorIconAndClosesWithEscape) {
  auto backend = platform::make_backend();
  ASSERT_TRUE(backend->create_event_loop().ok());
  std::atomic<bool> closed{false};
  std::string red_pixels;
  std::thread user([&closed, &red_pixels] {
    // A screenshot of the dialog once it is drawn: the number of its strongly red pixels.
    red_pixels = output_of(
        "for i in $(seq 1 40); do w=$(xdotool search --onlyvisible --name '^Error$' | head -n 1); "
        "[ -n \"$w\" ] && break; sleep 0.5; done; sleep 1; f=$(mktemp --suffix=.png) && "
        "import -window \"$w\" \"$f\" && "
        "convert \"$f\" -fx 'r > 0.6 && g < 0.4 && b < 0.4' -format '%[fx:round(mean * w * h)]' info:; rm -f \"$f\"");
    // Presses Escape on the dialog until it has gone (a key sent before GTK has focused the
    // new dialog is lost); bounded to twenty seconds.
    for (int attempt = 0; attempt < 40 && !closed; ++attempt) {
      // A separate `key` goes through XTEST, as a keyboard would; chained, it would be a
      // synthetic event that GTK ignores.
      (void)std::system(
          "w=$(xdotool search --onlyvisible --name '^Error$' | head -n 1) && "
          "xdotool windowactivate --sync \"$w\" && xdotool key Escape >/dev/null 2>&1");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  backend->show_error_dialog({.title = "Error",
                              .text_before_link = "Could not find it.\n\nGet it from ",
                              .link = "https://example.org/download",
                              .text_after_link = "\n\nThat is all."});
  closed = true;
  user.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  // The 48-pixel icon has some 1,300 of them; the dialog has none without it.
  EXPECT_GT(std::atoi(red_pixels.c_str()), 500) << "red pixels: '" << red_pixels << "'";
}

// A request body that breaks off is an error, not the end of the body.
TEST(GtkSchemeRequest, AFailedBodyReadIsAnError) {
  GInputStream* whole = g_memory_input_stream_new_from_data("a body", 6, nullptr);
  platform::SchemeRequest whole_request;
  auto read = platform::gtk::read_body_stream(whole_request, whole);
  g_object_unref(whole);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::string(whole_request.body.begin(), whole_request.body.end()), "a body");

  // Reading a folder fails.
  const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  GInputStream* failing = g_unix_input_stream_new(folder, TRUE);
  platform::SchemeRequest failing_request;
  auto failed = platform::gtk::read_body_stream(failing_request, failing);
  g_object_unref(failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("the request body could not be read"), std::string::npos) << failed.error();
}

}  // namespace
