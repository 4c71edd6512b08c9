#pragma once
// The platform contract: everything the shell needs from the windowing system and the web
// view. Two backends implement it: gtk (GTK 3 + WebKitGTK, the real one on this machine) and
// fake (tests, no display). Nothing above this layer includes GTK or WebKit headers.
//
// Threads: the event loop, window creation and the web view live on the main thread.
// Window queries are answered from state the backend keeps current and may be called from
// any thread; window setters may be called from any thread and are carried out on the loop
// thread (asynchronously when called from another one), so a worker holding a lock never
// waits for the loop thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace platform {

using support::Result;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // whole area, physical pixels of the virtual desktop
  PhysicalSize size;
  PhysicalPosition work_position;  // work area: the whole area less panels and task bars
  PhysicalSize work_size;
  double scale_factor = 1.0;
};

// Space the window manager adds around the client area, physical pixels.
struct FrameExtents {
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

enum class Theme { Light, Dark };

// Straight 8-bit RGBA, rows from top to bottom; refers to data owned elsewhere.
struct Icon {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowAttributes {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;  // outer top-left corner
  std::optional<Icon> icon;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;  // none: follow the system
};

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, ThemeChanged };

struct WindowEvent {
  WindowEventKind kind;
  PhysicalPosition position;  // Moved: new outer position
  PhysicalSize size;          // Resized: new inner size
  bool focused = false;       // Focused
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

// --- Images --------------------------------------------------------------------------

// Straight 8-bit RGBA, rows from top to bottom, owning its pixels.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  bool operator==(const Image&) const = default;
};

// The largest image any decoder or command makes: 64 Mi pixels (256 MiB of RGBA), and no
// side longer than 32768 pixels.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;
inline constexpr std::uint32_t kMaxImageSide = 32768;
inline constexpr std::string_view kImageTooLarge = "the image is larger than 32768 pixels a side or 64 Mi pixels";
inline bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// The encoded forms a page may hand over, told apart by their first bytes.
enum class ImageFormat { Png, Jpeg, Ico };
inline std::optional<ImageFormat> sniff_image(std::span<const std::uint8_t> bytes) {
  const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return ImageFormat::Png;
  if (starts({0xff, 0xd8, 0xff})) return ImageFormat::Jpeg;
  if (starts({0, 0, 1, 0})) return ImageFormat::Ico;
  return std::nullopt;
}

// --- Menus ---------------------------------------------------------------------------

// Items whose action the platform carries out itself.
enum class StandardItem { Separator, Undo, Redo, Cut, Copy, Paste, SelectAll, CloseWindow, Quit, Minimize, Maximize };

// A key combination, as the shell has read it from its text: `key` is a letter or digit in
// upper case, "F1" to "F24", or one of the named keys ("Enter", "Escape", "Tab", "Space",
// "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left",
// "Right", "Plus", "Minus", "Comma", "Period").
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// One entry of a menu as the platform shows it. `handle` names the entry when it is
// activated; the shell chooses it.
struct MenuEntry {
  enum class Kind { Item, Check, Submenu, Standard };
  Kind kind = Kind::Item;
  std::uint64_t handle = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;                             // Check
  std::optional<Accelerator> accelerator;           // Item, Check
  std::optional<Image> icon;                        // Item
  StandardItem standard = StandardItem::Separator;  // Standard
  std::vector<MenuEntry> items;                     // Submenu
};

// Called on the loop thread with the handle of the entry the user activated (not for
// standard items, which act by themselves).
using MenuActivation = std::function<void(std::uint64_t handle)>;

// --- Custom URI schemes --------------------------------------------------------------

struct HttpHeader {
  std::string name;
  std::string value;
};

// The largest request body a scheme handler is given: 64 MiB, well above any call a page
// makes (a 30 MB upload passes). Backends read bodies with read_request_body(), which stops
// reading once a body passes the bound, so a page cannot make the host hold more.
inline constexpr std::size_t kMaxRequestBody = std::size_t{64} << 20;

struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // the full address, e.g. "app://localhost/index.html?x"
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
  // The body passed kMaxRequestBody: the rest was not read, and `body` is empty.
  bool body_too_large = false;
  // Address of the document that made the request, when the backend knows it.
  std::string origin_document;
};

struct SchemeResponse {
  int status = 200;
  std::vector<HttpHeader> headers;  // "Content-Type" is among them
  std::vector<std::uint8_t> body;
};

// Answers one scheme request. Call it once, on the loop thread. Destroying it without a
// call abandons the request: the backend releases it without an answer reaching the page.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

using SchemeHandler = std::function<void(SchemeRequest, std::unique_ptr<SchemeResponder>)>;

// Reads a request's body into `request` with `read`, which fills the buffer it is given
// and returns the bytes it put there (0 at the end, less than 0 on failure), until the end or
// until the body passes kMaxRequestBody. A failed read is an error: what arrived before it is
// not the whole body.
Result<void> read_request_body(SchemeRequest& request,
                               const std::function<std::ptrdiff_t(std::uint8_t*, std::size_t)>& read);

// --- Web view ------------------------------------------------------------------------

struct WebViewAttributes {
  std::string label;
  std::string url;  // first address
  std::filesystem::path data_directory;
  std::vector<std::string> initialization_scripts;  // document start, every top-level document, in order
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Web-message channel: a document in any frame posts a text; the backend reports it with
  // the address of the frame that posted it (empty when that cannot be known).
  std::string message_handler_name;
  std::function<void(std::string text, std::string document_url)> on_message;
  std::function<bool(const std::string& url)> on_navigation;  // main frame; false cancels
  std::function<void(const std::string& url)> on_new_window;  // blank targets, window.open
  std::function<void(const std::string& url)> on_page_load;   // main frame: a new document
  std::function<void(bool fullscreen)> on_fullscreen;         // page element full screen
  bool devtools = true;
  bool zoom_hotkeys = false;
  bool context_menu = true;
  bool swipe_navigation = false;
  bool autoplay_without_gesture = true;
  std::string language;  // preferred language, e.g. "en-US"
  Theme color_scheme = Theme::Light;
  bool drag_drop_handler = false;  // false: dropped files reach the page
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual std::string url() const = 0;
  // Runs a script in the main frame; fire and forget. Loop thread only.
  virtual void evaluate_script(std::string script) = 0;
  virtual void open_devtools() = 0;
  virtual void close_devtools() = 0;
  virtual bool is_devtools_open() const = 0;
  virtual PhysicalPosition position() const = 0;  // relative to the window's client area
  virtual PhysicalSize size() const = 0;
};

// --- Window --------------------------------------------------------------------------

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_always_on_top() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  virtual Result<void> set_decorations(bool decorated) = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
  // Destroys the window (and its web view); a Destroyed event follows.
  virtual void destroy() = 0;

  // Shows `items` as the window's menu bar above its web view, in place of any earlier one;
  // none removes the bar. Loop thread only.
  virtual Result<void> set_menu(std::optional<std::vector<MenuEntry>> items, MenuActivation on_activate) = 0;
  // Opens `items` as a context menu at `position` (logical pixels from the web view's
  // top-left corner, as the page measures them) or, without one, at the pointer. Loop
  // thread only.
  virtual Result<void> popup_menu(std::vector<MenuEntry> items, std::optional<LogicalPosition> position,
                                  MenuActivation on_activate) = 0;

  // Makes the window's one web view, filling the client area (below the menu bar).
  virtual Result<WebView*> create_webview(WebViewAttributes attributes) = 0;
  virtual WebView* webview() = 0;

 protected:
  // What every setter and query of a destroyed window answers, whatever the backend.
  static support::Error destroyed_error() { return support::error("the window is destroyed"); }
};

// --- Dialog --------------------------------------------------------------------------

struct ErrorDialog {
  std::string title;
  std::string text_before_link;
  std::string link;  // shown as its own text, opened with the default URI handler
  std::string text_after_link;
};

// --- Event loop ----------------------------------------------------------------------

// Ready: the loop is ready, once. QuitRequested: the system or the user asks the whole
// program to end (here the signals SIGTERM, SIGINT and SIGHUP, as at a logout), which the
// shell takes as the user closing every window.
enum class LoopEvent { Ready, QuitRequested };

// A handler that the loop called (the code above this layer) failed. A backend whose loop
// cannot let the failure unwind through it (a toolkit's C frames) keeps the first one,
// calls no further handler, stops the loop and throws it from run() once the loop has
// returned; the program's top reports it.
struct LoopFailure : std::runtime_error {
  LoopFailure(std::string handler, const std::string& what) : std::runtime_error(what), where(std::move(handler)) {}
  std::string where;  // which handler, e.g. "a scheme request"
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the event loop on the calling thread; fails on any thread but the process's
  // main thread.
  virtual Result<void> create_event_loop() = 0;
  // Runs the loop until quit(); the handler gets Ready once, when the loop is first ready,
  // and QuitRequested each time the program is asked to end. Throws LoopFailure when a
  // handler failed inside the loop.
  virtual void run(std::function<void(LoopEvent)> handler) = 0;
  virtual void quit() = 0;
  // Queues a task for the loop thread; callable from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  virtual bool on_loop_thread() const = 0;

  // Callable from any thread, like the window queries: answered from state the backend
  // keeps current.
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::optional<PhysicalPosition> cursor_position() const = 0;
  virtual FrameExtents frame_extents() const = 0;  // of a decorated top-level window
  virtual Theme system_theme() const = 0;

  virtual Result<std::unique_ptr<Window>> create_window(WindowAttributes attributes, WindowEventHandler on_event) = 0;

  // Is a web-view runtime installed?
  virtual bool webview_runtime_available() const = 0;
  // Shows a modal error dialog and returns when it is closed.
  virtual void show_error_dialog(const ErrorDialog& dialog) = 0;
  virtual void open_uri(const std::string& uri) = 0;

  // Decodes a PNG, JPEG or ICO image (the largest entry of an ICO); the error says why the
  // bytes do not decode. Callable from any thread.
  virtual Result<Image> decode_image(std::span<const std::uint8_t> bytes) const = 0;
};

}  // namespace platform
