#pragma once
// The GTK 3 + WebKitGTK backend (X11). Private to platform/gtk: nothing else includes it.

#include <gtk/gtk.h>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_object.hpp"
#include "platform/platform.hpp"

namespace platform::gtk {

// A GTK callback that reaches into the shell: an exception must not unwind through C frames.
// The first failure is kept and stops the loop, and the backend's run() throws it once the
// loop has returned (LoopFailure); from then on no callback reaches the shell, and one that
// answers GTK answers the default value (a navigation is refused).
void fail_in_callback(const char* where, const char* what) noexcept;
bool callback_failed() noexcept;

// Runs the body of the callback `where` under that rule.
template <class F>
auto in_callback(const char* where, F&& body) noexcept -> decltype(body()) {
  using Answer = decltype(body());
  if (callback_failed()) return Answer();
  try {
    return body();
  } catch (const std::exception& e) {
    fail_in_callback(where, e.what());
  } catch (...) {
    fail_in_callback(where, "unknown exception");
  }
  return Answer();
}

// Connects a C++ function (pointer) to a GObject signal; hides the cast GLib's API needs.
template <class Fn>
gulong connect(gpointer instance, const char* signal, Fn* handler, gpointer data) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                               G_CONNECT_DEFAULT);
}

Monitor monitor_of(GdkMonitor* monitor);

// A toplevel's outer rectangle in physical pixels: the frame window that a reparenting
// window manager put it in, or the toplevel itself where it has no frame. It is one X
// window's geometry, so it never mixes a frame's new decorations with its old place (the
// window manager changes those apart, while it maximizes a window for one). None when the
// window is gone.
struct OuterRectangle {
  PhysicalPosition position;
  PhysicalSize size;
};
std::optional<OuterRectangle> outer_rectangle(GdkWindow* toplevel);

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

  Result<void> create_event_loop() override;
  void run(std::function<void(LoopEvent)> handler) override;
  void quit() override;
  void dispatch(std::function<void()> task) override;
  bool on_loop_thread() const override;

  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<PhysicalPosition> cursor_position() const override;
  FrameExtents frame_extents() const override;
  Theme system_theme() const override;

  Result<std::unique_ptr<Window>> create_window(WindowAttributes attributes, WindowEventHandler on_event) override;

  bool webview_runtime_available() const override;
  void show_error_dialog(const ErrorDialog& dialog) override;
  void open_uri(const std::string& uri) override;
  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;

  // Runs the task now on the loop thread, or queues it from any other.
  void on_loop(std::function<void()> task);

 private:
  // Reads the monitors from GDK (loop thread) into the cache that other threads read.
  void refresh_monitors() const;
  // SIGTERM, SIGINT and SIGHUP, delivered from the loop as QuitRequested.
  static gboolean on_quit_signal(gpointer backend);

  Owned<GMainLoop, g_main_loop_unref> loop_;
  std::thread::id loop_thread_;
  std::atomic<bool> quit_requested_{false};
  std::function<void(LoopEvent)> handler_;
  std::vector<guint> signal_sources_;

  mutable std::mutex mutex_;
  mutable std::vector<Monitor> monitors_;  // primary first
  mutable std::optional<FrameExtents> frame_;
};

}  // namespace platform::gtk
