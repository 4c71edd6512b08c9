/*
 * Implements the platform backend on GTK 3 under X11: it sets up the GLib main loop, turns queued
 * tasks and quit signals into work on that loop, and answers monitor, cursor, frame, theme and
 * dialog queries from GDK. Callbacks from GTK run through in_callback, which records the first
 * exception in one process-wide record; run() registers its loop there so that a failure quits it,
 * and rethrows the record once the loop returns. Monitors and frame extents are read from GDK on
 * the loop thread and cached under a mutex, so other threads get the last known values.
 * create_event_loop() must run first, on the process's main thread, before run() or
 * create_window() can work.
 */
#include "platform/gtk/gtk_backend.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.hpp"
#include "platform/gtk/gtk_menu.hpp"
#include "platform/gtk/gtk_object.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/main_thread.hpp"

namespace platform {
// Each call gives a new GTK backend that is not yet initialized; create_event_loop() must still be
// called on it.
std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }
}  // namespace platform

namespace platform::gtk {
namespace {

// The idle source's callback: data is the heap std::function that dispatch() attached. Returning
// G_SOURCE_REMOVE makes each task run once, after which GLib calls delete_task to free it.
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  in_callback("a queued task", [task] { (*task)(); });
  return G_SOURCE_REMOVE;
}

// The destroy notify paired with run_task, so the task is freed whether it ran or its source was
// dropped without running.
void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Turns a GDK logical length into physical pixels, clamping a negative product to zero so the
// unsigned cast cannot wrap; e.g. 960 at scale 2 gives 1920, and -5 gives 0.
std::uint32_t to_physical(int logical, int scale) { return static_cast<std::uint32_t>(std::max(0, logical * scale)); }

// Asks the window manager which frame it puts around a decorated window
// (_NET_REQUEST_FRAME_EXTENTS on a probe window that is never mapped). Without a window
// manager that offers this there is no frame.
FrameExtents query_frame_extents() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
  GdkScreen* screen = gdk_display_get_default_screen(display);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return {};
  }
  Display* x = gdk_x11_display_get_xdisplay(display);
  const ::Window root = gdk_x11_get_default_root_xwindow();
  // A 1x1 child of the root that is never mapped, made only to carry the window manager's answer;
  // it is destroyed before returning.
  const ::Window probe = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom request = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = probe;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  // Sent to the root with the redirect and notify masks, as EWMH client messages are, so that the
  // window manager receives the request on the probe's behalf.
  XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x);

  FrameExtents frame;
  // The answer is a property on the probe; a window manager answers within milliseconds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(x, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    // Only a complete answer of four 32-bit CARDINALs is taken; Xlib hands format-32 data back as
    // an array of long, hence the cast, and the values are copied in the order the property lists
    // them.
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
      const auto* values = reinterpret_cast<const long*>(data);
      frame = {static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]),
               static_cast<std::uint32_t>(values[2]), static_cast<std::uint32_t>(values[3])};
      XFree(data);
      break;
    }
    if (data != nullptr) XFree(data);
    // Polled every 5 ms: after 100 reads without an answer, about half a second, the loop ends and
    // the frame keeps its initial value.
    g_usleep(5000);
  }
  // The flush sends the destroy to the server now rather than with some later request.
  XDestroyWindow(x, probe);
  XFlush(x);
  return frame;
}

// Escapes text for Pango markup, so that characters such as < or & in the dialog's strings show as
// text instead of being read as tags.
std::string escape_markup(const std::string& text) {
  const String escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped.get();
}

// Opens the clicked link through the backend and returns TRUE, which tells GTK the link was
// handled so its own handler does not open it again.
gboolean on_dialog_link(GtkLabel*, gchar* uri, gpointer backend) {
  in_callback("the error dialog's link", [&] { static_cast<GtkBackend*>(backend)->open_uri(uri); });
  return TRUE;
}

// The first failure of a callback, and the loop it stops. Callbacks run on the loop thread;
// the lock keeps the record whole for run() whatever thread GTK calls one on.
struct CallbackFailure {
  std::mutex mutex;
  // failed is atomic so callback_failed() can read it on every callback without the lock; first
  // stays empty when recording the failure's text itself ran out of memory.
  std::atomic<bool> failed{false};
  std::optional<LoopFailure> first;
  GMainLoop* loop = nullptr;  // the running loop
};
// A function-local static: one record, made on first use and shared by every backend and callback
// in the process.
CallbackFailure& callback_failure() {
  static CallbackFailure failure;
  return failure;
}

}  // namespace

// Only the first failure counts: exchange sets the flag and says whether it was already set, so
// any later failure returns at once. The loop is quit only when run() has registered it; a failure
// before that is caught by run()'s own check before it enters the loop.
void fail_in_callback(const char* where, const char* what) noexcept {
  CallbackFailure& failure = callback_failure();
  std::lock_guard lock(failure.mutex);
  if (failure.failed.exchange(true)) return;
  try {
    failure.first.emplace(where, what);
  } catch (...) {  // without memory for the text the loop still stops, and run() says so
  }
  if (failure.loop != nullptr) g_main_loop_quit(failure.loop);
}

bool callback_failed() noexcept { return callback_failure().failed.load(); }

// Converts a GDK monitor to physical pixels by multiplying its logical geometry by its integer
// scale; e.g. a 1280x720 monitor at (1280, 0) with scale 2 becomes 2560x1440 at (2560, 0). A
// monitor with no model gets an empty name.
Monitor monitor_of(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{
      .name = model != nullptr ? model : "",
      .position = {area.x * scale, area.y * scale},
      .size = {to_physical(area.width, scale), to_physical(area.height, scale)},
      .work_position = {work.x * scale, work.y * scale},
      .work_size = {to_physical(work.width, scale), to_physical(work.height, scale)},
      .scale_factor = static_cast<double>(scale),
  };
}

std::optional<OuterRectangle> outer_rectangle(GdkWindow* toplevel) {
  GdkDisplay* display = gdk_window_get_display(toplevel);
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  // The window manager may destroy its frame at any moment: the X error that follows means
  // no answer, not a fault.
  gdk_x11_display_error_trap_push(display);
  ::Window outermost = gdk_x11_window_get_xid(toplevel);
  ::Window root = None, parent = None;
  bool found = false;
  // Climbs the X window tree from the toplevel until the parent is the root, so the window reached
  // is the frame that a reparenting window manager added, or the toplevel itself when none did.
  while (!found) {
    ::Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns zero when the window no longer exists; found then stays false and the
    // answer is none.
    if (XQueryTree(x, outermost, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    found = parent == root;
    if (!found) outermost = parent;
  }
  int left = 0, top = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  // The geometry is read only when the climb reached a child of the root, and a failing
  // XGetGeometry leaves found false too; e.g. 800x600 with a border of 1 gives an outer size of
  // 802x602.
  found = found && XGetGeometry(x, outermost, &root, &left, &top, &width, &height, &border, &depth) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!found) return std::nullopt;
  // A child of the root: its place is in root coordinates, its outer edge past its border.
  return OuterRectangle{.position = {left, top}, .size = {width + 2 * border, height + 2 * border}};
}

// Removes the signal watches so that GLib never calls on_quit_signal with this backend after it is
// gone.
GtkBackend::~GtkBackend() {
  for (const guint source : signal_sources_) g_source_remove(source);
}

// Runs on the loop for each watched signal; a signal that comes before run() has set the handler
// is ignored. G_SOURCE_CONTINUE keeps the watch, so a later signal is delivered again.
gboolean GtkBackend::on_quit_signal(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->handler_) in_callback("the quit request", [self] { self->handler_(LoopEvent::QuitRequested); });
  return G_SOURCE_CONTINUE;
}

Result<void> GtkBackend::create_event_loop() {
  if (!on_process_main_thread()) return support::error("the event loop must be created on the main thread");
  // The X11 backend: frames, positions and work areas are the window manager's.
  gdk_set_allowed_backends("x11");
  // gtk_init_check, unlike gtk_init, returns false instead of ending the process when no X display
  // can be opened.
  if (!gtk_init_check(nullptr, nullptr)) return support::error("failed to initialize GTK: cannot open the display");
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  // From here on, on_loop_thread() and every check built on it treat this thread as the loop's.
  loop_thread_ = std::this_thread::get_id();
  // A logout or a terminal ends the program by these; from now on they close it as its
  // user would, so that nothing it keeps until its exit is lost.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(signal, on_quit_signal, this));
  }
  // Fills the monitor cache now, so other threads can read the monitors before the loop runs.
  refresh_monitors();
  return {};
}

void GtkBackend::run(std::function<void(LoopEvent)> handler) {
  handler_ = std::move(handler);
  // Ready is queued rather than called, so the handler first sees it from inside the running loop.
  dispatch([this] { handler_(LoopEvent::Ready); });
  CallbackFailure& failure = callback_failure();
  {
    std::lock_guard lock(failure.mutex);
    // Registered under the lock: a callback failing at the same time either sees the loop and
    // quits it, or failed before, which the check below catches.
    failure.loop = loop_.get();
  }
  // g_main_loop_run starts the loop afresh, so a quit() or a callback failure that came earlier is
  // honoured by this check instead.
  if (!quit_requested_ && !callback_failed()) g_main_loop_run(loop_.get());
  std::lock_guard lock(failure.mutex);
  failure.loop = nullptr;
  // The loop is unregistered before throwing. When only the flag was set because the text could
  // not be stored, bad_alloc stands for the failure.
  if (failure.first) throw *failure.first;
  if (callback_failed()) throw std::bad_alloc();
}

void GtkBackend::quit() {
  // The flag covers a quit() that comes before run() enters the loop; loop_ is null until
  // create_event_loop().
  quit_requested_ = true;
  if (loop_ != nullptr) g_main_loop_quit(loop_.get());
}

void GtkBackend::dispatch(std::function<void()> task) {
  // An idle source at default priority runs among other default-priority events instead of only
  // when the loop is idle. The local reference is dropped on return, leaving the context's
  // reference to keep the source until it runs.
  const Owned<GSource, g_source_unref> source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source.get(), nullptr);
}

bool GtkBackend::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

void GtkBackend::on_loop(std::function<void()> task) {
  if (on_loop_thread()) {
    task();
  } else {
    dispatch(std::move(task));
  }
}

// The primary monitor goes first, then every other in GDK's order, keeping the primary-first rule
// that primary_monitor() relies on; with no primary, the first GDK monitor stands in. GDK is read
// before the lock, which guards only the swap.
void GtkBackend::refresh_monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  std::vector<Monitor> monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary != nullptr) monitors.push_back(monitor_of(primary));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor != primary) monitors.push_back(monitor_of(monitor));
  }
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::vector<Monitor> GtkBackend::available_monitors() const {
  // Off the loop thread GDK is not touched, and the last cached list is returned.
  if (on_loop_thread()) refresh_monitors();
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
  auto monitors = available_monitors();
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

// GDK reports the pointer in logical pixels; it is scaled by the monitor under it, e.g. (100, 50)
// on a scale-2 monitor gives (200, 100), and with no monitor there the scale is 1.
std::optional<PhysicalPosition> GtkBackend::cursor_position() const {
  // GDK is used from the loop thread only.
  if (!on_loop_thread()) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

// The first answer is kept for the backend's life. Off the loop thread with nothing cached, an
// empty frame is returned and nothing is stored, so a later loop-thread call still asks the window
// manager.
FrameExtents GtkBackend::frame_extents() const {
  {
    std::lock_guard lock(mutex_);
    if (frame_) return *frame_;
  }
  if (!on_loop_thread()) return {};
  const FrameExtents frame = query_frame_extents();
  std::lock_guard lock(mutex_);
  frame_ = frame;
  return frame;
}

// Dark when the settings prefer a dark theme or the theme's name contains the lower-case "dark",
// as in "Adwaita-dark"; off the loop thread or without settings, Light. owned_name frees the name
// g_object_get returned.
Theme GtkBackend::system_theme() const {
  if (!on_loop_thread()) return Theme::Light;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const String owned_name(name);
  const bool dark_name = name != nullptr && std::string(name).find("dark") != std::string::npos;
  return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

Result<std::unique_ptr<Window>> GtkBackend::create_window(WindowAttributes attributes, WindowEventHandler on_event) {
  // This also fails before create_event_loop() has recorded a loop thread.
  if (!on_loop_thread()) return support::error("windows are created on the event loop's thread");
  return std::unique_ptr<Window>(std::make_unique<GtkWindowImpl>(*this, std::move(attributes), std::move(on_event)));
}

// The runtime counts as present when the web process executable at VARENTA_WEBKIT_WEB_PROCESS
// exists and this process may execute it.
bool GtkBackend::webview_runtime_available() const { return ::access(VARENTA_WEBKIT_WEB_PROCESS, X_OK) == 0; }

void GtkBackend::show_error_dialog(const ErrorDialog& dialog) {
  // Made with an empty primary text that the markup below replaces; passing the text through "%s"
  // keeps it from being read as a format.
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", "");
  const Toplevel owned(widget);  // destroyed on every way out
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  // GTK_MESSAGE_ERROR draws no image of its own: the error icon is given explicitly.
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(widget), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  const std::string markup = escape_markup(dialog.text_before_link) + "<a href=\"" + escape_markup(dialog.link) +
                             "\">" + escape_markup(dialog.link) + "</a>" + escape_markup(dialog.text_after_link);
  gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(widget), markup.c_str());
  // The primary label holds the text; its links open with the default handler.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
  const List children(gtk_container_get_children(GTK_CONTAINER(area)));
  for (GList* child = children.get(); child != nullptr; child = child->next) {
    if (GTK_IS_LABEL(child->data)) connect(child->data, "activate-link", on_dialog_link, this);
  }
  // Escape closes a dialog; the answer does not matter.
  gtk_dialog_run(GTK_DIALOG(widget));
}

Result<Image> GtkBackend::decode_image(std::span<const std::uint8_t> bytes) const { return gtk::decode_image(bytes); }

// A failure is only written to standard error; the caller learns nothing of it.
void GtkBackend::open_uri(const std::string& uri) {
  GlibError error;
  if (!gtk_show_uri_on_window(nullptr, uri.c_str(), GDK_CURRENT_TIME, error.out())) {
    std::fprintf(stderr, "failed to open %s: %s\n", uri.c_str(), error.get()->message);
  }
}

}  // namespace platform::gtk
