/*
 * Test doubles for the platform backend: a queue-driven event loop, windows that record and can
 * fail calls, and web views that capture scripts and scheme responses. FakeBackend owns a task
 * queue that run or drain empties, and it keeps raw pointers to live FakeWindows, recorded
 * dialogs, opened URIs and the configured monitors. Each FakeWindow keeps a FakeWindowState under
 * its mutex, records every operation name in calls_, and can be set to fail named operations or to
 * call a hook first. Setters change state on the loop thread through on_loop, and events reach the
 * handler through the backend queue. Queued work holds a weak reference to a shared Life flag, so
 * it is skipped once the window is destroyed. decode_image uses libpng's simplified read API.
 */
#include "platform/fake/fake_backend.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/inner_size.hpp"
#include "platform/main_thread.hpp"

namespace platform::fake {

// --- FakeWebView ---------------------------------------------------------------------

void FakeWebView::evaluate_script(std::string script) {
  // mutex_ guards the list, so scripts can be recorded and read from different threads.
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

// Returns a copy, so the caller can inspect the list without holding the lock.
std::vector<std::string> FakeWebView::evaluated_scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

void FakeWebView::forget_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

namespace {
// Stores whatever a scheme handler answers into the shared Delivery. The shared_ptr keeps the
// Delivery alive even if the handler responds after deliver has returned.
class RecordingResponder final : public SchemeResponder {
 public:
  explicit RecordingResponder(std::shared_ptr<FakeWebView::Delivery> delivery) : delivery_(std::move(delivery)) {}
  void respond(SchemeResponse response) override {
    delivery_->answered = true;
    delivery_->response = std::move(response);
  }

 private:
  std::shared_ptr<FakeWebView::Delivery> delivery_;
};
}  // namespace

// The body is moved out of the request and fed back through read_request_body by the callback
// below. The request then goes to the first handler registered under the same scheme name. The
// returned Delivery shows how many body bytes were read and, once answered is set, the response.
std::shared_ptr<FakeWebView::Delivery> FakeWebView::deliver(const std::string& scheme, SchemeRequest request) {
  auto delivery = std::make_shared<Delivery>();
  // The body is read as the web view's stream would be: in chunks, and never past the bound.
  const std::vector<std::uint8_t> sent = std::exchange(request.body, {});
  (void)read_request_body(request, [&](std::uint8_t* buffer, std::size_t size) {
    // Copies at most what is left past body_read. For example, with a 10-byte body and 4-byte
    // buffers, the calls return 4, 4, 2 and then 0.
    const std::size_t n = std::min(size, sent.size() - delivery->body_read);
    std::copy_n(sent.begin() + static_cast<std::ptrdiff_t>(delivery->body_read), n, buffer);
    delivery->body_read += n;
    return static_cast<std::ptrdiff_t>(n);
  });
  // This is a linear search, and the first handler with a matching name wins.
  for (auto& [name, handler] : attributes_.schemes) {
    if (name == scheme) {
      handler(std::move(request), std::make_unique<RecordingResponder>(delivery));
      return delivery;
    }
  }
  // With no handler for the scheme, the request is answered at once with 404 and nothing is
  // called.
  delivery->answered = true;
  delivery->response.status = 404;
  return delivery;
}

// Does nothing when the web view was created without an on_message handler.
void FakeWebView::post_message(std::string text, std::string document_url) {
  if (attributes_.on_message) attributes_.on_message(std::move(text), std::move(document_url));
}

// --- FakeWindow ----------------------------------------------------------------------

FakeWindow::FakeWindow(FakeBackend& backend, WindowAttributes attributes, WindowEventHandler handler,
                       FrameExtents frame, double scale)
    : backend_(backend), attributes_(std::move(attributes)), handler_(std::move(handler)) {
  // Logical attributes are scaled to physical pixels and rounded. For example, 800x600 at scale
  // 1.5 gives 1200x900, and a position x of 10.3 gives 15.
  state_.scale_factor = scale;
  state_.inner_size = {static_cast<std::uint32_t>(std::lround(attributes_.inner_size.width * scale)),
                       static_cast<std::uint32_t>(std::lround(attributes_.inner_size.height * scale))};
  // Without a requested position, outer_position keeps its default value.
  if (attributes_.position) {
    state_.outer_position = {static_cast<std::int32_t>(std::lround(attributes_.position->x * scale)),
                             static_cast<std::int32_t>(std::lround(attributes_.position->y * scale))};
  }
  state_.frame = frame;
  state_.visible = attributes_.visible;
  // A window starts focused only if it also starts visible.
  state_.focused = attributes_.visible && attributes_.focused;
  state_.decorated = attributes_.decorations;
  state_.maximized = attributes_.maximized;
  state_.fullscreen = attributes_.fullscreen;
  state_.resizable = attributes_.resizable;
  state_.always_on_top = attributes_.always_on_top;
  state_.title = attributes_.title;
}

// alive is cleared under the Life mutex before the window unregisters itself. A queued on_loop
// task that is running holds that mutex, so destruction waits for it, and later tasks see alive as
// false and skip.
FakeWindow::~FakeWindow() {
  {
    std::lock_guard lock(life_->mutex);
    life_->alive = false;
  }
  backend_.forget(this);
}

// Finds the monitor whose half-open rectangle contains the outer position. The sums are done in 64
// bits so position plus size cannot overflow. For example, a monitor at x 1920 with width 1920
// contains x 3839 but not 3840.
std::optional<Monitor> FakeWindow::current_monitor() const {
  const PhysicalPosition at = state().outer_position;
  const auto monitors = backend_.available_monitors();
  for (const auto& m : monitors) {
    if (at.x >= m.position.x && at.y >= m.position.y && at.x < m.position.x + std::int64_t{m.size.width} &&
        at.y < m.position.y + std::int64_t{m.size.height}) {
      return m;
    }
  }
  // Off every monitor: the windowing system names the primary one.
  return backend_.primary_monitor();
}

// The caller must hold mutex_. Every operation name is recorded in calls_, whether or not it is
// set to fail.
bool FakeWindow::failing(const std::string& operation) const {
  calls_.push_back(operation);
  return std::find(failing_.begin(), failing_.end(), operation) != failing_.end();
}

// The hook is copied under the lock and called without it. This lets a hook call back into the
// window, for example set_state, without deadlocking.
void FakeWindow::run_hook(const std::string& operation) const {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(operation);
}

// The hook runs first and outside the lock. Under the lock, an injected failure is checked before
// destruction, so a failing operation reports its own error even on a destroyed window. The value
// is then read under the same lock.
#define FAKE_QUERY(name, expr)                                             \
  run_hook(name);                                                          \
  std::lock_guard lock(mutex_);                                            \
  if (failing(name)) return support::error(std::string(name) + " failed"); \
  if (destroyed_) return destroyed_error();                                \
  return expr;

// A setter records the call and answers at once; like a real backend it is carried out on
// the loop thread (later, when called from another one).
#define FAKE_SET(name, stmt)                                                 \
  run_hook(name);                                                            \
  {                                                                          \
    std::lock_guard lock(mutex_);                                            \
    if (failing(name)) return support::error(std::string(name) + " failed"); \
    if (destroyed_) return destroyed_error();                                \
  }                                                                          \
  on_loop([=, this] {                                                        \
    std::lock_guard lock(mutex_);                                            \
    stmt;                                                                    \
  });                                                                        \
  return {};

// Every query written with FAKE_QUERY records its name in calls_ and can be made to fail through
// fail.
Result<PhysicalSize> FakeWindow::inner_size() const {
    FAKE_QUERY("inner_size", state_.inner_size)} Result<PhysicalSize> FakeWindow::outer_size() const {
    // The outer size is the inner size plus the frame. For example, an inner size of 1200x900 with
    // left and right frames of 1, top 30 and bottom 1 gives 1202x931.
    FAKE_QUERY("outer_size",
               (PhysicalSize{state_.inner_size.width + state_.frame.left + state_.frame.right,
                             state_.inner_size.height + state_.frame.top +
                                 state_.frame.bottom}))} Result<PhysicalPosition> FakeWindow::inner_position() const {
    // The inner position is the outer position moved right by the left frame and down by the top
    // frame.
    FAKE_QUERY("inner_position",
               (PhysicalPosition{
                   state_.outer_position.x + static_cast<std::int32_t>(state_.frame.left),
                   state_.outer_position.y +
                       static_cast<std::int32_t>(
                           state_.frame.top)}))} Result<PhysicalPosition> FakeWindow::outer_position() const {
  FAKE_QUERY("outer_position", state_.outer_position)
}
// scale_factor, title and theme are read directly: they are not recorded in calls_ and cannot be
// made to fail.
double FakeWindow::scale_factor() const {
  std::lock_guard lock(mutex_);
  return state_.scale_factor;
}
Result<bool> FakeWindow::is_maximized() const {
    FAKE_QUERY("is_maximized", state_.maximized)} Result<bool> FakeWindow::is_minimized() const {
    FAKE_QUERY("is_minimized", state_.minimized)} Result<bool> FakeWindow::is_visible() const {
    FAKE_QUERY("is_visible", state_.visible)} Result<bool> FakeWindow::is_decorated() const {
    FAKE_QUERY("is_decorated", state_.decorated)} Result<bool> FakeWindow::is_fullscreen() const {
    FAKE_QUERY("is_fullscreen", state_.fullscreen)} Result<bool> FakeWindow::is_focused() const {
    FAKE_QUERY("is_focused", state_.focused)} Result<bool> FakeWindow::is_resizable() const {
    FAKE_QUERY("is_resizable", state_.resizable)} Result<bool> FakeWindow::is_always_on_top() const {
    FAKE_QUERY("is_always_on_top", state_.always_on_top)} std::string FakeWindow::title() const {
  std::lock_guard lock(mutex_);
  return state_.title;
}
Theme FakeWindow::theme() const {
  std::lock_guard lock(mutex_);
  return state_.theme;
}

// The values a setter receives are copied into the deferred task. When it is called off the loop
// thread, the state changes only after that task runs, and not at all if the window is gone by
// then.
Result<void> FakeWindow::set_decorations(bool decorated){
    FAKE_SET("set_decorations",
             state_.decorated = decorated)} Result<void> FakeWindow::set_outer_position(PhysicalPosition position) {
  // A Moved event is reported only when the position actually changes. report also drops it while
  // the window is hidden or minimized.
  FAKE_SET(
      "set_outer_position", if (state_.outer_position != position) {
        state_.outer_position = position;
        report(WindowEvent{.kind = WindowEventKind::Moved, .position = position});
      })
}
// The request is clamped by limit_inner_size with the window's min and max sizes and the current
// scale. Resized fires only when the clamped size differs from the current one.
Result<void> FakeWindow::set_inner_size(PhysicalSize requested){
    FAKE_SET("set_inner_size",
             {
               const PhysicalSize size = limit_inner_size(requested, attributes_.min_inner_size,
                                                          attributes_.max_inner_size, state_.scale_factor);
               if (state_.inner_size != size) {
                 state_.inner_size = size;
                 report(WindowEvent{.kind = WindowEventKind::Resized, .size = size});
               }
             })} Result<void> FakeWindow::maximize(){
    // These setters change state only; none of them reports an event.
    FAKE_SET("maximize", state_.maximized = true)} Result<void> FakeWindow::unmaximize(){
    FAKE_SET("unmaximize", state_.maximized = false)} Result<void> FakeWindow::set_fullscreen(bool fullscreen){
    FAKE_SET("set_fullscreen", state_.fullscreen = fullscreen)} Result<void> FakeWindow::show(){
    FAKE_SET("show", state_.visible = true)} Result<void> FakeWindow::set_focus() {
  FAKE_SET("set_focus", state_.focused = true)
}

#undef FAKE_QUERY
#undef FAKE_SET

// Calling destroy again does nothing and records nothing. The window becomes destroyed on the loop
// thread, after which queries and setters return destroyed_error.
void FakeWindow::destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroy_requested_) return;
    destroy_requested_ = true;
    calls_.push_back("destroy");
  }
  // The Destroyed task captures a copy of the handler rather than the window. It is therefore
  // delivered even if the FakeWindow has been freed by the time it runs.
  on_loop([this] {
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    state_.visible = false;
    // Like a windowing system, the Destroyed event arrives later, from the loop.
    backend_.dispatch([handler = handler_] { handler(WindowEvent{WindowEventKind::Destroyed, {}, {}, false}); });
  });
}

// Runs the task at once on the loop thread. From any other thread it is queued and runs only while
// the window is still alive, holding the Life mutex so the destructor cannot finish in the middle
// of it.
void FakeWindow::on_loop(std::function<void()> task) {
  if (backend_.on_loop_thread()) {
    task();
    return;
  }
  // The task keeps only a weak_ptr to Life, so a queued task does not keep the window's lifetime
  // record alive.
  backend_.dispatch([life = std::weak_ptr<Life>(life_), task = std::move(task)] {
    auto alive = life.lock();
    if (!alive) return;
    std::lock_guard lock(alive->mutex);
    if (alive->alive) task();
  });
}

// Reports a change the window manager would report: from the loop, for a shown window, and
// not once the window is gone.
void FakeWindow::report(const WindowEvent& event) {
  // The caller must hold mutex_, since state_ is read here. Setters call this from within their
  // locked statement.
  if (!state_.visible || state_.minimized) return;
  // The handler is copied into the task, and the event is delivered only if Life still says alive
  // when the task runs.
  backend_.dispatch([life = std::weak_ptr<Life>(life_), handler = handler_, event] {
    const auto alive = life.lock();
    bool present = false;
    if (alive) {
      std::lock_guard lock(alive->mutex);
      present = alive->alive;
    }
    if (present) handler(event);
  });
}

// Unlike the macro operations, this runs no hook. A second call replaces the earlier web view,
// which its unique_ptr then deletes.
Result<WebView*> FakeWindow::create_webview(WebViewAttributes attributes) {
  std::lock_guard lock(mutex_);
  if (failing("create_webview")) return support::error("create_webview failed");
  if (destroyed_) return destroyed_error();
  webview_ = std::make_unique<FakeWebView>(std::move(attributes));
  webview_->size_ = state_.inner_size;
  return static_cast<WebView*>(webview_.get());
}

namespace {
// Searches nested entries depth first. A match must be non-Standard, enabled and have the given
// handle. Children are searched even under a disabled parent.
bool has_entry(const std::vector<MenuEntry>& items, std::uint64_t handle) {
  for (const auto& entry : items) {
    if (entry.kind != MenuEntry::Kind::Standard && entry.handle == handle && entry.enabled) return true;
    if (has_entry(entry.items, handle)) return true;
  }
  return false;
}
}  // namespace

Result<void> FakeWindow::set_menu(std::optional<std::vector<MenuEntry>> items, MenuActivation on_activate) {
  std::lock_guard lock(mutex_);
  if (failing("set_menu")) return support::error("set_menu failed");
  if (destroyed_) return destroyed_error();
  menu_ = std::move(items);
  // Passing nullopt clears the menu and drops its activation callback.
  menu_activation_ = menu_ ? std::move(on_activate) : nullptr;
  return {};
}

// Each popup is kept in popups_, but only the callback of the latest one can be activated.
Result<void> FakeWindow::popup_menu(std::vector<MenuEntry> items, std::optional<LogicalPosition> position,
                                    MenuActivation on_activate) {
  std::lock_guard lock(mutex_);
  if (failing("popup_menu")) return support::error("popup_menu failed");
  if (destroyed_) return destroyed_error();
  popups_.push_back(Popup{std::move(items), position});
  popup_activation_ = std::move(on_activate);
  return {};
}

std::optional<std::vector<MenuEntry>> FakeWindow::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::vector<FakeWindow::Popup> FakeWindow::popups() const {
  std::lock_guard lock(mutex_);
  return popups_;
}

// Returns false if there is no menu, no callback or no enabled entry with that handle. For a
// popup, the entry must be in the newest popup.
bool FakeWindow::activate_menu_entry(std::uint64_t handle, bool popup) {
  MenuActivation activation;
  {
    std::lock_guard lock(mutex_);
    if (popup) {
      // A context menu closes once an entry is chosen.
      if (popups_.empty() || !popup_activation_ || !has_entry(popups_.back().items, handle)) return false;
      // The popup callback is taken out, so a second activation of the same popup returns false.
      activation = std::exchange(popup_activation_, nullptr);
    } else {
      if (!menu_ || !menu_activation_ || !has_entry(*menu_, handle)) return false;
      activation = menu_activation_;
    }
  }
  // The callback runs outside the lock, so it may call back into the window.
  activation(handle);
  return true;
}

// Returns a snapshot copy. set_state replaces the whole state without reporting any event.
FakeWindowState FakeWindow::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeWindow::set_state(const FakeWindowState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The name must match the one the operation records, for example "set_inner_size" or
// "create_webview".
void FakeWindow::fail(const std::string& operation) {
  std::lock_guard lock(mutex_);
  failing_.push_back(operation);
}

void FakeWindow::on_call(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Calls the handler directly on the calling thread, bypassing the queue and the visibility filter
// in report.
void FakeWindow::emit(const WindowEvent& event) { handler_(event); }

bool FakeWindow::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

// --- FakeBackend ---------------------------------------------------------------------

FakeBackend::FakeBackend(FakeConfig config) : config_(std::move(config)) {}

// The configured failures are checked first. On success the calling thread becomes the loop
// thread, so on_loop runs work inline there.
Result<void> FakeBackend::create_event_loop() {
  if (config_.fail_create_event_loop) return support::error("the event loop cannot be created");
  if (config_.require_main_thread && !on_process_main_thread()) {
    return support::error("the event loop must be created on the main thread");
  }
  loop_thread_ = std::this_thread::get_id();
  return {};
}

// Ready is sent before on_ready_. Each task runs with the lock released, so tasks can dispatch
// more work. Once quit_ is set, any tasks still queued are left for drain.
void FakeBackend::run(std::function<void(LoopEvent)> handler) {
  loop_thread_ = std::this_thread::get_id();
  handler_ = std::move(handler);
  handler_(LoopEvent::Ready);
  if (on_ready_) on_ready_();
  std::unique_lock lock(mutex_);
  while (!quit_) {
    wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
    while (!tasks_.empty() && !quit_) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
}

// Wakes run, which returns after its current task finishes.
void FakeBackend::quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

// Can be called from any thread. The task runs the next time run or drain empties the queue.
void FakeBackend::dispatch(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

// The QuitRequested event goes through the queue. handler_ must have been set by run before this
// task executes.
void FakeBackend::request_quit() {
  dispatch([this] { handler_(LoopEvent::QuitRequested); });
}

// Before create_event_loop or run, loop_thread_ is a default std::thread::id, which equals no
// running thread's id. Until then on_loop always queues its work.
bool FakeBackend::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

// Runs queued tasks on the calling thread, ignoring quit_. Tasks queued during the drain also run,
// so it returns only when the queue is empty.
void FakeBackend::drain() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

std::vector<Monitor> FakeBackend::available_monitors() const {
  std::lock_guard lock(mutex_);
  return config_.monitors;
}

// The primary monitor is the first configured one; there is none when the list is empty.
std::optional<Monitor> FakeBackend::primary_monitor() const {
  std::lock_guard lock(mutex_);
  if (config_.monitors.empty()) return std::nullopt;
  return config_.monitors.front();
}

void FakeBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  config_.monitors = std::move(monitors);
}

// A non-empty fail_create_window is returned as the error text. The window's scale comes from the
// primary monitor, or 1.0 when there are no monitors.
Result<std::unique_ptr<Window>> FakeBackend::create_window(WindowAttributes attributes, WindowEventHandler on_event) {
  if (!config_.fail_create_window.empty()) return support::error(config_.fail_create_window);
  const auto primary = primary_monitor();
  auto window = std::make_unique<FakeWindow>(*this, std::move(attributes), std::move(on_event), config_.frame,
                                             primary ? primary->scale_factor : 1.0);
  {
    std::lock_guard lock(mutex_);
    // This is a raw pointer; the FakeWindow destructor removes it through forget.
    windows_.push_back(window.get());
  }
  return std::unique_ptr<Window>(std::move(window));
}

void FakeBackend::forget(FakeWindow* window) {
  std::lock_guard lock(mutex_);
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void FakeBackend::show_error_dialog(const ErrorDialog& dialog) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(dialog);
}

void FakeBackend::open_uri(const std::string& uri) {
  std::lock_guard lock(mutex_);
  uris_.push_back(uri);
}

// Reads the PNG header first and checks the size before allocating. It then decodes to 8-bit RGBA
// in a buffer of PNG_IMAGE_SIZE bytes, which is width times height times 4, with row stride 0
// meaning tightly packed rows. The libpng state is freed on each error path.
Result<Image> FakeBackend::decode_image(std::span<const std::uint8_t> bytes) const {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    const std::string reason = png.message;
    png_image_free(&png);
    return support::error(reason);
  }
  // Oversized images are rejected before any pixel buffer is allocated.
  if (!image_size_allowed(png.width, png.height)) {
    png_image_free(&png);
    return support::error(std::string(kImageTooLarge));
  }
  png.format = PNG_FORMAT_RGBA;
  Image image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    const std::string reason = png.message;
    png_image_free(&png);
    return support::error(reason);
  }
  return image;
}

std::vector<FakeWindow*> FakeBackend::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

// Returns the first live window with that label, or nullptr if there is none.
FakeWindow* FakeBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (auto* w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::vector<ErrorDialog> FakeBackend::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::vector<std::string> FakeBackend::opened_uris() const {
  std::lock_guard lock(mutex_);
  return uris_;
}

}  // namespace platform::fake
