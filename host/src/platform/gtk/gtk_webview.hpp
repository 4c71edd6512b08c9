#pragma once
// The WebKitWebView inside a window, with its own web context whose profile (data and
// caches) lives in the data directory it is given.

#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"

namespace platform::gtk {

struct SchemeEntry;

// Reads a scheme request's body to its end; a failed read fails it, whatever came before.
Result<void> read_body_stream(SchemeRequest& request, GInputStream* stream);

class GtkWebViewImpl final : public WebView {
 public:
  // Makes the web view and adds it to the container; loop thread only.
  static Result<std::unique_ptr<GtkWebViewImpl>> create(GtkBackend& backend, GtkContainer* parent,
                                                        WebViewAttributes attributes);
  ~GtkWebViewImpl() override;

  const std::string& label() const override { return attributes_.label; }
  std::string url() const override;
  void evaluate_script(std::string script) override;
  void open_devtools() override;
  void close_devtools() override;
  bool is_devtools_open() const override { return devtools_open_; }
  PhysicalPosition position() const override;
  PhysicalSize size() const override;

  GtkWidget* widget() const { return view_ != nullptr ? GTK_WIDGET(view_) : nullptr; }
  // The widget has gone with its window: nothing may touch it any more.
  void forget_widget();

 private:
  GtkWebViewImpl(GtkBackend& backend, WebViewAttributes attributes);
  void register_schemes();
  void connect_signals();

  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static void on_zoom_changed(GObject*, GParamSpec*, gpointer);
  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_leave_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_pinch(GtkWidget*, GdkEvent* event, gpointer);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean on_inspector_opened(WebKitWebInspector*, gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);

  GtkBackend& backend_;
  WebViewAttributes attributes_;
  Ref<WebKitWebContext> context_;
  Ref<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;                 // owned by the window; null once destroyed
  Connections view_signals_, inspector_signals_;  // their data is this
  std::vector<SchemeEntry*> schemes_;             // owned by the context

  mutable std::mutex mutex_;
  std::string url_;
  PhysicalPosition position_;
  PhysicalSize size_;
  std::atomic<bool> devtools_open_{false};
};

}  // namespace platform::gtk
