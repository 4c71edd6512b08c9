#pragma once
// A top-level GtkWindow holding one web view.
//
// The GTK objects live in a shared core that only the loop thread touches: setters called
// from other threads queue a task that holds the core, so the core outlives every task, and
// a window released on another thread hands its core to the loop to be torn down there.
// Queries read a state snapshot that the loop thread keeps current from GTK's events.

#include <memory>
#include <mutex>

#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/gtk_object.hpp"
#include "platform/gtk/gtk_webview.hpp"

namespace platform::gtk {

struct WindowState {
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  double scale_factor = 1.0;
  bool maximized = false, minimized = false, visible = false, decorated = true, fullscreen = false;
  bool focused = false, resizable = true, always_on_top = false;
  std::optional<Monitor> monitor;
  bool destroyed = false;
};

struct WindowCore {
  GtkBackend* backend = nullptr;
  Toplevel widget;               // empty once GTK has destroyed it
  Connections signals;           // the window's handlers, whose data is this core
  GtkWidget* content = nullptr;  // a vertical box: the menu bar, if any, above the web view
  GtkWidget* menu_bar = nullptr;
  Ref<GtkAccelGroup> menu_keys;  // the menu bar's key combinations
  WindowEventHandler handler;
  std::unique_ptr<GtkWebViewImpl> webview;
  std::optional<LogicalSize> min_inner_size, max_inner_size;

  mutable std::mutex mutex;
  WindowState state;
  // The geometry last reported to the handler (loop thread): a move or resize is reported
  // when the window's own geometry differs from it, whatever a setter asked for meanwhile.
  PhysicalPosition reported_position;
  PhysicalSize reported_size;
  bool mapped = false;  // loop thread

  ~WindowCore();
  // Reads position, sizes and monitor from GDK and X; reports moves and resizes of a mapped
  // window, or, without `report`, takes the present geometry as the one reported.
  void refresh_geometry(bool report);
  void destroy_widget();
};

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkBackend& backend, WindowAttributes attributes, WindowEventHandler on_event);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return label_; }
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
  std::string title() const override { return title_; }
  Theme theme() const override { return theme_; }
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
  WebView* webview() override { return core_->webview.get(); }

 private:
  template <class T>
  Result<T> query(T WindowState::*member) const;
  // Runs an operation on the live widget, on the loop thread.
  Result<void> apply(std::function<void(WindowCore&)> operation);

  std::string label_;
  std::string title_;  // fixed: the page's document title never reaches the window
  Theme theme_;
  std::shared_ptr<WindowCore> core_;
};

}  // namespace platform::gtk
