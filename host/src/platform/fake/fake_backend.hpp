#pragma once
// A backend without a display, for tests: monitors, windows and web views whose state a
// test sets and reads, an event loop that runs queued tasks, and scheme requests and page
// messages that a test delivers by hand.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace platform::fake {

class FakeWindow;
class FakeBackend;

class FakeWebView final : public WebView {
 public:
  explicit FakeWebView(WebViewAttributes attributes) : attributes_(std::move(attributes)) {}
  const std::string& label() const override { return attributes_.label; }
  std::string url() const override { return attributes_.url; }
  void evaluate_script(std::string script) override;
  void open_devtools() override { devtools_open_ = true; }
  void close_devtools() override { devtools_open_ = false; }
  bool is_devtools_open() const override { return devtools_open_; }
  PhysicalPosition position() const override { return {}; }
  PhysicalSize size() const override { return size_; }

  const WebViewAttributes& attributes() const { return attributes_; }
  std::vector<std::string> evaluated_scripts() const;
  void forget_scripts();
  // Delivers a request to a registered scheme and returns the answer, if one was given
  // before the handler returned (or later, once the loop has run the answering task). The
  // body is read as a real web view's is, up to the bound of read_request_body().
  struct Delivery {
    bool answered = false;
    SchemeResponse response;
    std::size_t body_read = 0;  // bytes of the request's body that the backend read
  };
  std::shared_ptr<Delivery> deliver(const std::string& scheme, SchemeRequest request);
  void post_message(std::string text, std::string document_url);

  PhysicalSize size_{0, 0};

 private:
  WebViewAttributes attributes_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  bool devtools_open_ = false;
};

struct FakeWindowState {
  PhysicalSize inner_size{800, 600};
  PhysicalPosition outer_position{0, 0};
  FrameExtents frame{};
  double scale_factor = 1.0;
  bool maximized = false, minimized = false, visible = false, decorated = true, fullscreen = false;
  bool focused = false, resizable = true, always_on_top = false;
  std::string title;
  Theme theme = Theme::Light;
};

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeBackend& backend, WindowAttributes attributes, WindowEventHandler handler, FrameExtents frame,
             double scale_factor);
  ~FakeWindow() override;

  const std::string& label() const override { return attributes_.label; }
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  double scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_always_on_top() const override;
  std::string title() const override;
  Theme theme() const override;
  std::optional<Monitor> current_monitor() const override;

  Result<void> set_decorations(bool decorated) override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> show() override;
  Result<void> set_focus() override;
  void destroy() override;

  Result<void> set_menu(std::optional<std::vector<MenuEntry>> items, MenuActivation on_activate) override;
  Result<void> popup_menu(std::vector<MenuEntry> items, std::optional<LogicalPosition> position,
                          MenuActivation on_activate) override;

  Result<WebView*> create_webview(WebViewAttributes attributes) override;
  WebView* webview() override { return webview_.get(); }
  FakeWebView* fake_webview() { return webview_.get(); }

  // The menu bar shown now, if any, and the context menus opened so far.
  struct Popup {
    std::vector<MenuEntry> items;
    std::optional<LogicalPosition> position;
  };
  std::optional<std::vector<MenuEntry>> menu() const;
  std::vector<Popup> popups() const;
  // Activates the entry `handle` of the menu bar (or, with `popup`, of the last context
  // menu) as a click would; false when it shows no such entry.
  bool activate_menu_entry(std::uint64_t handle, bool popup = false);

  // Test controls.
  const WindowAttributes& attributes() const { return attributes_; }
  FakeWindowState state() const;
  void set_state(const FakeWindowState& state);
  // Every call and query, in order ("show", "set_focus", "is_maximized", ...).
  std::vector<std::string> calls() const;
  // Makes the named call or query fail from now on ("set_inner_size", "is_maximized", ...).
  void fail(const std::string& operation);
  // Runs before every call and query, on the caller's thread and outside the window's
  // lock, with the operation's name: a test can act while the caller is part-way through.
  void on_call(std::function<void(const std::string&)> hook);
  // Sends an event to the shell as the windowing system would.
  void emit(const WindowEvent& event);
  bool destroyed() const;

 private:
  bool failing(const std::string& operation) const;  // records the call too
  void run_hook(const std::string& operation) const;
  // Runs the task now on the loop thread, or queues it from any other; a queued task is
  // dropped once the window is gone.
  void on_loop(std::function<void()> task);
  void report(const WindowEvent& event);  // with the window's lock held

  struct Life {
    std::mutex mutex;
    bool alive = true;
  };

  FakeBackend& backend_;
  WindowAttributes attributes_;
  WindowEventHandler handler_;
  mutable std::mutex mutex_;
  FakeWindowState state_;
  mutable std::vector<std::string> calls_;
  std::vector<std::string> failing_;
  std::function<void(const std::string&)> hook_;
  std::unique_ptr<FakeWebView> webview_;
  bool destroy_requested_ = false;
  bool destroyed_ = false;  // set on the loop thread, as the windowing system would
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::optional<std::vector<MenuEntry>> menu_;
  MenuActivation menu_activation_;
  std::vector<Popup> popups_;
  MenuActivation popup_activation_;
};

struct FakeConfig {
  std::vector<Monitor> monitors{Monitor{.name = "fake-0",
                                        .position = {0, 0},
                                        .size = {1920, 1080},
                                        .work_position = {0, 0},
                                        .work_size = {1920, 1040},
                                        .scale_factor = 1.0}};
  FrameExtents frame{};
  bool runtime_available = true;
  bool fail_create_event_loop = false;
  bool require_main_thread = true;
  std::string fail_create_window;  // non-empty: create_window fails with this text
  Theme system_theme = Theme::Light;
};

class FakeBackend final : public Backend {
 public:
  explicit FakeBackend(FakeConfig config = {});

  Result<void> create_event_loop() override;
  void run(std::function<void(LoopEvent)> handler) override;
  void quit() override;
  void dispatch(std::function<void()> task) override;
  bool on_loop_thread() const override;

  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<PhysicalPosition> cursor_position() const override { return PhysicalPosition{0, 0}; }
  FrameExtents frame_extents() const override { return config_.frame; }
  Theme system_theme() const override { return config_.system_theme; }
  Result<std::unique_ptr<Window>> create_window(WindowAttributes attributes, WindowEventHandler on_event) override;
  bool webview_runtime_available() const override { return config_.runtime_available; }
  void show_error_dialog(const ErrorDialog& dialog) override;
  void open_uri(const std::string& uri) override;
  // PNG only, through libpng: enough to test the shell's use of decoding honestly.
  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;

  // Test controls and records.
  void set_monitors(std::vector<Monitor> monitors);
  // Runs on the loop thread right after the Ready event has been handled.
  void on_ready(std::function<void()> task) { on_ready_ = std::move(task); }
  // Asks the program to end, as a signal would: QuitRequested reaches the loop's handler
  // from the loop. Callable from any thread while the loop runs.
  void request_quit();
  std::vector<FakeWindow*> windows() const;
  FakeWindow* window(const std::string& label) const;
  std::vector<ErrorDialog> dialogs() const;
  std::vector<std::string> opened_uris() const;
  // Runs queued tasks until none is left (call on the loop thread, from a task).
  void drain();
  void forget(FakeWindow* window);

 private:
  FakeConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread::id loop_thread_;
  std::function<void()> on_ready_;
  std::function<void(LoopEvent)> handler_;  // the running loop's
  std::vector<FakeWindow*> windows_;        // owned by the shell
  std::vector<ErrorDialog> dialogs_;
  std::vector<std::string> uris_;
};

}  // namespace platform::fake
