/*
 * Builds and runs a top-level GtkWindow whose GTK objects and state snapshot live in a shared
 * WindowCore. The constructor creates the window and its vertical content box, connects the GTK
 * signal handlers with the core as their data, and fills the state with the requested geometry
 * until the window manager places the window. The handlers run on the loop thread; they keep the
 * state current under the core's mutex and pass close, focus, move, resize and destroy events to
 * the shell's handler. Queries copy fields of that state and fail once it is marked destroyed.
 * Setters go through apply, which queues work on the loop; web views and menus must be created on
 * the loop thread and touch the widgets directly.
 */
#include "platform/gtk/gtk_window.hpp"

#include <cmath>

#include "platform/gtk/gtk_menu.hpp"
#include "platform/inner_size.hpp"

namespace platform::gtk {
namespace {

// Rounds a logical value to the nearest int for GTK, e.g. 799.5 becomes 800.
int logical(double value) { return static_cast<int>(std::lround(value)); }
// Physical to logical: 1601 pixels at scale 2 is 800.5, which lround makes 801, rounding halves
// away from zero.
int logical(std::int64_t physical, double scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}
// Logical to physical, clamped at zero: 400 at scale 2 gives 800, and -5 gives 0 rather than
// wrapping to a huge unsigned value.
std::uint32_t physical(int logical_value, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical_value * scale));
}

void report(WindowCore& core, const WindowEvent& event) {
  in_callback("a window event handler", [&] { core.handler(event); });
}

// Returning TRUE stops GTK's default handling, which would destroy the window, so the close stays
// a request.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The shell decides; it destroys the window when nothing refuses the close.
  report(*static_cast<WindowCore*>(data), WindowEvent{.kind = WindowEventKind::CloseRequested});
  return TRUE;
}

// Runs while GTK destroys the toplevel. Every pointer to the dying widgets is cleared, so apply
// and refresh_geometry skip their work from then on.
void on_destroy(GtkWidget*, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  core->widget.forget();
  core->content = nullptr;
  core->menu_bar = nullptr;
  // The web view's widget is destroyed along with the window, so the web view must stop using it.
  if (core->webview) core->webview->forget_widget();
  {
    std::lock_guard lock(core->mutex);
    // From here on, query and apply return destroyed_error.
    core->state.destroyed = true;
    core->state.visible = false;
  }
  // Reported from the loop, after GTK has finished tearing the window down.
  core->backend->dispatch([handler = core->handler] { handler(WindowEvent{.kind = WindowEventKind::Destroyed}); });
}

// Returning FALSE lets GTK's own configure handling run too; this only records the geometry and
// reports changes.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowCore*>(data)->refresh_geometry(true);
  return FALSE;
}

// Connected to both map-event and unmap-event, so the event type tells which one happened.
gboolean on_map_changed(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  core->mapped = event->type == GDK_MAP;
  {
    std::lock_guard lock(core->mutex);
    // A minimized window is unmapped by the window manager, yet it is still shown.
    core->state.visible = gtk_widget_get_visible(widget) != FALSE;
  }
  // Without reporting, the geometry at mapping becomes the reported baseline, so the window
  // manager's first placement is not reported as a move.
  core->refresh_geometry(false);
  return FALSE;
}

// Mirrors the window manager's flags into the snapshot. No event is reported for these changes.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  const GdkWindowState state = event->new_window_state;
  std::lock_guard lock(core->mutex);
  core->state.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  core->state.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  core->state.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  core->state.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  return FALSE;
}

// Connected to both focus-in and focus-out events.
gboolean on_focus_changed(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  const bool focused = event->in != 0;
  {
    std::lock_guard lock(core->mutex);
    // A repeated event carrying the same focus value produces no report.
    if (core->state.focused == focused) return FALSE;
    core->state.focused = focused;
  }
  // Reported after the lock is released: a handler that calls a query would otherwise try to lock
  // the same non-recursive mutex again.
  report(*core, WindowEvent{.kind = WindowEventKind::Focused, .focused = focused});
  return FALSE;
}

}  // namespace

// --- WindowCore ----------------------------------------------------------------------

WindowCore::~WindowCore() { destroy_widget(); }

// The web view goes first because its widget sits inside the window. The signals are disconnected
// before the widget is released, so on_destroy cannot run against a core that is in the middle of
// its destructor.
void WindowCore::destroy_widget() {
  webview.reset();
  signals.disconnect();
  widget.reset();
}

// Returns early and leaves the state as it was when the window has no GdkWindow yet (not realized)
// or when outer_rectangle fails.
void WindowCore::refresh_geometry(bool report_changes) {
  GdkWindow* window = widget ? gtk_widget_get_window(widget.get()) : nullptr;
  if (window == nullptr) return;
  const int scale = gdk_window_get_scale_factor(window);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget.get()), &width, &height);
  gdk_window_get_origin(window, &x, &y);
  const auto outer = outer_rectangle(window);
  if (!outer) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);

  // GTK reports the size in logical units, e.g. 800x600 at scale 2 is stored as 1600x1200.
  const PhysicalSize inner{physical(width, scale), physical(height, scale)};
  {
    std::lock_guard lock(mutex);
    state.inner_size = inner;
    state.outer_size = outer->size;
    state.inner_position = {x * scale, y * scale};
    state.outer_position = outer->position;
    state.scale_factor = scale;
    if (monitor != nullptr) state.monitor = monitor_of(monitor);
  }
  // The comparison is against the last reported geometry, not against state, which setters may
  // already have overwritten with the values they asked for.
  const bool moved = reported_position != outer->position;
  const bool resized = reported_size != inner;
  reported_position = outer->position;
  reported_size = inner;
  // Until the window is mapped the window manager is still placing it, and where it is put
  // then is what was asked for, not a move.
  if (!report_changes || !mapped) return;
  // Moved carries the outer position, while Resized carries the inner size.
  if (moved) report(*this, WindowEvent{.kind = WindowEventKind::Moved, .position = outer->position});
  if (resized) report(*this, WindowEvent{.kind = WindowEventKind::Resized, .size = inner});
}

// --- GtkWindowImpl -------------------------------------------------------------------

GtkWindowImpl::GtkWindowImpl(GtkBackend& backend, WindowAttributes attributes, WindowEventHandler on_event)
    : label_(attributes.label),
      title_(attributes.title),
      theme_(attributes.theme.value_or(backend.system_theme())),
      core_(std::make_shared<WindowCore>()) {
  core_->backend = &backend;
  core_->handler = std::move(on_event);
  core_->min_inner_size = attributes.min_inner_size;
  core_->max_inner_size = attributes.max_inner_size;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  core_->widget.reset(widget);
  GtkWindow* window = GTK_WINDOW(widget);

  gtk_window_set_title(window, title_.c_str());
  // The requested inner size is in logical units here; it is scaled to physical units only when
  // the state is seeded below.
  gtk_window_set_default_size(window, logical(attributes.inner_size.width), logical(attributes.inner_size.height));
  GdkGeometry hints{};
  int mask = 0;
  if (attributes.min_inner_size) {
    hints.min_width = logical(attributes.min_inner_size->width);
    hints.min_height = logical(attributes.min_inner_size->height);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (attributes.max_inner_size) {
    hints.max_width = logical(attributes.max_inner_size->width);
    hints.max_height = logical(attributes.max_inner_size->height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  // Hints are set only when at least one bound was given, and only the bounds given are flagged in
  // the mask.
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  // The outer top-left corner (north-west gravity): the window manager puts its frame there.
  if (attributes.position) gtk_window_move(window, logical(attributes.position->x), logical(attributes.position->y));
  // The pixels are read as 8-bit RGBA with a row stride of width*4, e.g. 128 bytes per row for a
  // 32-pixel icon. Because no destroy function is passed, the pixbuf does not free rgba.
  if (attributes.icon && attributes.icon->rgba != nullptr) {
    const auto& icon = *attributes.icon;
    const auto pixbuf = Ref<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }
  gtk_window_set_resizable(window, attributes.resizable);
  gtk_window_set_deletable(window, attributes.closable);
  gtk_window_set_decorated(window, attributes.decorations);
  gtk_window_set_keep_above(window, attributes.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, attributes.skip_taskbar);
  gtk_window_set_focus_on_map(window, attributes.focused);
  if (attributes.maximized) gtk_window_maximize(window);
  if (attributes.fullscreen) gtk_window_fullscreen(window);
  if (!attributes.minimizable || !attributes.maximizable) {
    // gdk_window_set_functions needs a GdkWindow, which exists only once the widget is realized.
    gtk_widget_realize(widget);
    // With GDK_FUNC_ALL the listed functions are the ones taken away.
    int functions = GDK_FUNC_ALL;
    if (!attributes.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (!attributes.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
  }

  // The menu bar, when there is one, goes above the web view; the window's inner size is
  // the whole client area, bar included, as GTK measures it.
  core_->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Everything else in the window goes inside this box: the menu bar and the web view.
  gtk_container_add(GTK_CONTAINER(widget), core_->content);
  gtk_widget_show(core_->content);

  // Each handler receives the raw core pointer. This holds because destroy_widget disconnects the
  // handlers before the core is freed.
  WindowCore* core = core_.get();
  core->signals.add(widget, "delete-event", on_delete, core);
  core->signals.add(widget, "destroy", on_destroy, core);
  core->signals.add(widget, "configure-event", on_configure, core);
  core->signals.add(widget, "map-event", on_map_changed, core);
  core->signals.add(widget, "unmap-event", on_map_changed, core);
  core->signals.add(widget, "window-state-event", on_window_state, core);
  core->signals.add(widget, "focus-in-event", on_focus_changed, core);
  core->signals.add(widget, "focus-out-event", on_focus_changed, core);

  // Until the window manager has placed the window, report what was asked for.
  const double scale = gtk_widget_get_scale_factor(widget);
  // An undecorated window has no frame, so its outer geometry equals its inner geometry.
  const FrameExtents frame = attributes.decorations ? backend.frame_extents() : FrameExtents{};
  {
    std::lock_guard lock(core->mutex);
    auto& state = core->state;
    state.scale_factor = scale;
    // E.g. 800x600 at scale 2 gives 1600x1200; with frame extents of 1, 1, 37 and 1 (left, right,
    // top, bottom), the outer size is 1602x1238.
    state.inner_size = {static_cast<std::uint32_t>(std::lround(attributes.inner_size.width * scale)),
                        static_cast<std::uint32_t>(std::lround(attributes.inner_size.height * scale))};
    state.outer_size = {state.inner_size.width + frame.left + frame.right,
                        state.inner_size.height + frame.top + frame.bottom};
    // Without a requested position, both positions keep their defaults until the first
    // refresh_geometry.
    if (attributes.position) {
      state.outer_position = {static_cast<std::int32_t>(std::lround(attributes.position->x * scale)),
                              static_cast<std::int32_t>(std::lround(attributes.position->y * scale))};
      state.inner_position = {state.outer_position.x + static_cast<std::int32_t>(frame.left),
                              state.outer_position.y + static_cast<std::int32_t>(frame.top)};
    }
    state.decorated = attributes.decorations;
    state.resizable = attributes.resizable;
    state.always_on_top = attributes.always_on_top;
    state.maximized = attributes.maximized;
    state.fullscreen = attributes.fullscreen;
  }
  // The window is shown only after the handlers are connected and the state is seeded, so map and
  // focus events find the core ready.
  if (attributes.visible) gtk_widget_show(widget);
}

// ~WindowCore calls destroy_widget, so whoever drops the last reference tears the GTK objects
// down. Tasks queued by apply also hold references and can delay this.
GtkWindowImpl::~GtkWindowImpl() {
  // The GTK objects go on the loop thread.
  if (core_->backend->on_loop_thread()) {
    core_.reset();
  } else {
    // The task owns the moved core; it is released when the task runs on the loop, or later if
    // other queued tasks still hold it.
    core_->backend->dispatch([core = std::move(core_)] {});
  }
}

// Copies one field under the lock. After the destroy signal this fails instead of returning stale
// values.
template <class T>
Result<T> GtkWindowImpl::query(T WindowState::*member) const {
  std::lock_guard lock(core_->mutex);
  if (core_->state.destroyed) return destroyed_error();
  return core_->state.*member;
}

Result<PhysicalSize> GtkWindowImpl::inner_size() const { return query(&WindowState::inner_size); }
Result<PhysicalSize> GtkWindowImpl::outer_size() const { return query(&WindowState::outer_size); }
Result<PhysicalPosition> GtkWindowImpl::inner_position() const { return query(&WindowState::inner_position); }
Result<PhysicalPosition> GtkWindowImpl::outer_position() const { return query(&WindowState::outer_position); }
Result<bool> GtkWindowImpl::is_maximized() const { return query(&WindowState::maximized); }
Result<bool> GtkWindowImpl::is_minimized() const { return query(&WindowState::minimized); }
Result<bool> GtkWindowImpl::is_visible() const { return query(&WindowState::visible); }
Result<bool> GtkWindowImpl::is_decorated() const { return query(&WindowState::decorated); }
Result<bool> GtkWindowImpl::is_fullscreen() const { return query(&WindowState::fullscreen); }
Result<bool> GtkWindowImpl::is_focused() const { return query(&WindowState::focused); }
Result<bool> GtkWindowImpl::is_resizable() const { return query(&WindowState::resizable); }
Result<bool> GtkWindowImpl::is_always_on_top() const { return query(&WindowState::always_on_top); }

// Unlike query, this does not check destroyed: after destruction it returns the last known scale.
double GtkWindowImpl::scale_factor() const {
  std::lock_guard lock(core_->mutex);
  return core_->state.scale_factor;
}

std::optional<Monitor> GtkWindowImpl::current_monitor() const {
  std::lock_guard lock(core_->mutex);
  return core_->state.monitor;
}

// Success means only that the operation was queued. If GTK destroys the widget before the task
// runs, the operation is silently skipped.
Result<void> GtkWindowImpl::apply(std::function<void(WindowCore&)> operation) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->state.destroyed) return destroyed_error();
  }
  core_->backend->on_loop([core = core_, operation = std::move(operation)] {
    if (core->widget) operation(*core);
  });
  return {};
}

// No GTK event shown here updates decorated, so the snapshot is written directly.
Result<void> GtkWindowImpl::set_decorations(bool decorated) {
  return apply([decorated](WindowCore& core) {
    gtk_window_set_decorated(GTK_WINDOW(core.widget.get()), decorated);
    std::lock_guard lock(core.mutex);
    core.state.decorated = decorated;
  });
}

// The snapshot takes the requested position at once. reported_position is left alone, so the
// configure event that follows still reports the move. E.g. x 1500 at scale 2 becomes a logical
// 750.
Result<void> GtkWindowImpl::set_outer_position(PhysicalPosition position) {
  return apply([position](WindowCore& core) {
    double scale = 1;
    {
      std::lock_guard lock(core.mutex);
      scale = core.state.scale_factor;
      core.state.outer_position = position;
    }
    gtk_window_move(GTK_WINDOW(core.widget.get()), logical(position.x, scale), logical(position.y, scale));
  });
}

// The clamped size is stored right away. Once GTK applies it, the Resized event is reported
// through configure.
Result<void> GtkWindowImpl::set_inner_size(PhysicalSize requested) {
  return apply([requested](WindowCore& core) {
    double scale = 1;
    PhysicalSize size;
    {
      std::lock_guard lock(core.mutex);
      scale = core.state.scale_factor;
      // GTK refuses a zero size, and one past int would wrap.
      size = limit_inner_size(requested, core.min_inner_size, core.max_inner_size, scale);
      core.state.inner_size = size;
    }
    gtk_window_resize(GTK_WINDOW(core.widget.get()), logical(size.width, scale), logical(size.height, scale));
    // GTK sends a shown window's new size at its next layout; it is sent now, so that the
    // window manager has it before a maximize or a move that follows.
    gtk_container_check_resize(GTK_CONTAINER(core.widget.get()));
  });
}

// The maximized flag is not changed here; on_window_state updates it when the window manager
// responds.
Result<void> GtkWindowImpl::maximize() {
  return apply([](WindowCore& core) { gtk_window_maximize(GTK_WINDOW(core.widget.get())); });
}

Result<void> GtkWindowImpl::unmaximize() {
  return apply([](WindowCore& core) { gtk_window_unmaximize(GTK_WINDOW(core.widget.get())); });
}

Result<void> GtkWindowImpl::set_fullscreen(bool fullscreen) {
  return apply([fullscreen](WindowCore& core) {
    if (fullscreen) {
      gtk_window_fullscreen(GTK_WINDOW(core.widget.get()));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(core.widget.get()));
    }
  });
}

// visible is updated by on_map_changed when the window is mapped.
Result<void> GtkWindowImpl::show() {
  return apply([](WindowCore& core) { gtk_widget_show(core.widget.get()); });
}

Result<void> GtkWindowImpl::set_focus() {
  return apply([](WindowCore& core) { gtk_window_present(GTK_WINDOW(core.widget.get())); });
}

// The result is ignored: on an already destroyed window, apply fails and nothing happens.
void GtkWindowImpl::destroy() {
  // GTK's destroy signal reports Destroyed to the shell. The window leaves the screen now,
  // not at the loop's next turn: what follows the close may take a moment.
  (void)apply([](WindowCore& core) {
    gtk_widget_hide(core.widget.get());
    // Flushing sends the hide to the display server before the destroy, which may take longer.
    gdk_display_flush(gtk_widget_get_display(core.widget.get()));
    gtk_widget_destroy(core.widget.get());
  });
}

// Called on the loop thread and works on the widgets directly rather than through apply. A window
// holds at most one web view.
Result<WebView*> GtkWindowImpl::create_webview(WebViewAttributes attributes) {
  if (!core_->backend->on_loop_thread()) return support::error("web views are created on the event loop's thread");
  if (!core_->widget) return destroyed_error();
  if (core_->webview) return support::error("the window already has a web view");
  auto made = GtkWebViewImpl::create(*core_->backend, GTK_CONTAINER(core_->content), std::move(attributes));
  if (!made) return made.take_error();
  core_->webview = std::move(made).value();
  // The web view takes all the height that the menu bar leaves.
  gtk_box_set_child_packing(GTK_BOX(core_->content), core_->webview->widget(), TRUE, TRUE, 0, GTK_PACK_START);
  return static_cast<WebView*>(core_->webview.get());
}

}  // namespace platform::gtk

namespace platform::gtk {

// Any previous bar and its accel group are removed first, so passing nullopt just leaves the
// window without a menu.
Result<void> GtkWindowImpl::set_menu(std::optional<std::vector<MenuEntry>> items, MenuActivation on_activate) {
  if (!core_->backend->on_loop_thread()) return support::error("menus are set on the event loop's thread");
  WindowCore& core = *core_;
  if (!core.widget) return destroyed_error();
  if (core.menu_bar != nullptr) gtk_widget_destroy(std::exchange(core.menu_bar, nullptr));
  if (core.menu_keys) {
    gtk_window_remove_accel_group(GTK_WINDOW(core.widget.get()), core.menu_keys.get());
    core.menu_keys.reset();
  }
  if (!items) return {};
  core.menu_keys = Ref<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(core.widget.get()), core.menu_keys.get());
  core.menu_bar = make_menu_bar(*core.backend, core.widget.get(), *items, core.menu_keys.get(), std::move(on_activate));
  gtk_box_pack_start(GTK_BOX(core.content), core.menu_bar, FALSE, FALSE, 0);
  // Moved to position 0 because the web view may already be packed; this keeps the bar above it.
  gtk_box_reorder_child(GTK_BOX(core.content), core.menu_bar, 0);
  gtk_widget_show_all(core.menu_bar);
  return {};
}

// Must be called on the loop thread and works on the widgets directly.
Result<void> GtkWindowImpl::popup_menu(std::vector<MenuEntry> items, std::optional<LogicalPosition> position,
                                       MenuActivation on_activate) {
  if (!core_->backend->on_loop_thread()) return support::error("menus are opened on the event loop's thread");
  if (!core_->widget) return destroyed_error();
  // The position is the page's: from the web view's top-left corner, below any menu bar.
  if (position && core_->webview) {
    if (GtkWidget* view = core_->webview->widget()) {
      GtkAllocation allocation{};
      gtk_widget_get_allocation(view, &allocation);
      position->x += allocation.x;
      position->y += allocation.y;
    }
  }
  return gtk::popup_menu(*core_->backend, core_->widget.get(), items, position, std::move(on_activate));
}

}  // namespace platform::gtk
