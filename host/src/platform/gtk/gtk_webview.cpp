#include "platform/gtk/gtk_webview.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "platform/gtk/frame_message.hpp"

namespace platform::gtk {

Result<void> read_body_stream(SchemeRequest& request, GInputStream* stream) {
  if (stream == nullptr) return {};
  std::string failure = "unknown error";
  auto read = platform::read_request_body(request, [&](std::uint8_t* buffer, std::size_t size) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, size, nullptr, &error);
    if (error != nullptr) {
      failure = error->message;
      g_error_free(error);
    }
    return static_cast<std::ptrdiff_t>(n);
  });
  if (!read) return support::error(read.error() + ": " + failure);
  return {};
}

namespace {

// The folder of the web processes' extension, beside the executable; none when it or the
// extension in it is missing.
std::optional<std::filesystem::path> web_extension_folder() {
  std::error_code error;
  const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kWebExtensionFolder;
  if (error || !std::filesystem::is_regular_file(folder / kWebExtensionFile, error)) return std::nullopt;
  return folder;
}

}  // namespace

// One registered scheme's handler; the web context frees it when it goes. The web view
// clears the handler when it goes itself, since WebKit may keep the context a while longer.
struct SchemeEntry {
  GtkBackend* backend;
  SchemeHandler handler;
};

namespace {

// Answers one request. The request is referenced until the answer or the responder's end;
// a responder dropped without an answer finishes nothing, so the page's request stays
// pending (its promise unsettled) until WebKit stops the load with the page.
class GtkSchemeResponder final : public SchemeResponder {
 public:
  GtkSchemeResponder(GtkBackend& backend, WebKitURISchemeRequest* request)
      : backend_(backend), request_(Ref<WebKitURISchemeRequest>::hold(request)) {}

  // The reference is released on the loop thread; a task holds it there as a plain pointer,
  // since queued tasks are copyable.
  ~GtkSchemeResponder() override {
    if (!request_) return;
    backend_.on_loop([request = request_.release()] { Ref<WebKitURISchemeRequest>::adopt(request); });
  }

  void respond(SchemeResponse response) override {
    if (!request_) return;
    if (backend_.on_loop_thread()) {  // the usual case: answered within the scheme callback
      finish(std::move(request_), std::move(response));
      return;
    }
    backend_.on_loop([request = request_.release(), answer = std::move(response)]() mutable {
      finish(Ref<WebKitURISchemeRequest>::adopt(request), std::move(answer));
    });
  }

 private:
  static void finish(Ref<WebKitURISchemeRequest> request, SchemeResponse answer) {
    const auto length = static_cast<gint64>(answer.body.size());
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    const BytesRef bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
    const auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    const auto owned_response =
        Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    WebKitURISchemeResponse* response = owned_response.get();
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : answer.headers) {
      if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, header.value.c_str());
      }
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request.get(), response);
  }

  GtkBackend& backend_;
  Ref<WebKitURISchemeRequest> request_;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  if (!entry->handler) {
    const GlibError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the web view is gone"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  SchemeRequest incoming;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method != nullptr ? method : "GET";
  incoming.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request); headers != nullptr) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) incoming.headers.push_back({name, value});
  }
  // A body that breaks off is no request: what arrived must not pass for all of it.
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  auto read = read_body_stream(incoming, body);
  if (body != nullptr) g_object_unref(body);
  if (!read) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, read.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit does not say which frame asked: the address is the main frame's.
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request); view != nullptr) {
    if (const char* uri = webkit_web_view_get_uri(view); uri != nullptr) incoming.origin_document = uri;
  }
  in_callback("a scheme request", [&] {
    entry->handler(std::move(incoming), std::make_unique<GtkSchemeResponder>(*entry->backend, request));
  });
}

}  // namespace

GtkWebViewImpl::GtkWebViewImpl(GtkBackend& backend, WebViewAttributes attributes)
    : backend_(backend), attributes_(std::move(attributes)) {}

Result<std::unique_ptr<GtkWebViewImpl>> GtkWebViewImpl::create(GtkBackend& backend, GtkContainer* parent,
                                                               WebViewAttributes attributes) {
  std::unique_ptr<GtkWebViewImpl> self(new GtkWebViewImpl(backend, std::move(attributes)));
  const WebViewAttributes& attrs = self->attributes_;

  const std::string dir = attrs.data_directory.string();
  const auto data = Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr));
  self->context_ = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!attrs.language.empty()) {
    const char* languages[] = {attrs.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(self->context_.get(), languages);
  }
  self->register_schemes();

  // The web-message channel: the extension gives every frame its own function and reports
  // the frame with each message. It must be in place before the first web process starts.
  if (!attrs.message_handler_name.empty()) {
    const auto folder = web_extension_folder();
    if (!folder) {
      return support::error(std::string("the web-process extension ") + kWebExtensionFile +
                            " is missing from the folder " + kWebExtensionFolder + " beside the executable");
    }
    webkit_web_context_set_web_extensions_directory(self->context_.get(), folder->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        self->context_.get(), g_variant_new_string(attrs.message_handler_name.c_str()));
  }

  self->content_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Top-level documents only: the scripts carry the invoke key, which a frame of another
  // origin inside a local page must never hold.
  for (const auto& source : attrs.initialization_scripts) {
    const Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(self->content_.get(), script.get());
  }

  const auto owned_settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, attrs.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  const auto policies =
      Ref<WebKitWebsitePolicies>::adopt(attrs.autoplay_without_gesture ? webkit_website_policies_new_with_policies(
                                                                             "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                                                                       : webkit_website_policies_new());
  // The page's colour scheme follows GTK's dark-theme preference.
  if (attrs.color_scheme == Theme::Dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }

  // Floating until the container takes it.
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(), "user-content-manager",
                              self->content_.get(), "settings", settings, "website-policies", policies.get(), nullptr));
  self->view_ = WEBKIT_WEB_VIEW(widget);
  self->connect_signals();
  gtk_container_add(parent, widget);
  gtk_widget_show(widget);
  gtk_widget_grab_focus(widget);
  webkit_web_view_load_uri(self->view_, attrs.url.c_str());
  return self;
}

GtkWebViewImpl::~GtkWebViewImpl() {
  view_signals_.disconnect();
  inspector_signals_.disconnect();
  if (view_ != nullptr) gtk_widget_destroy(GTK_WIDGET(view_));
  content_.reset();
  for (SchemeEntry* entry : schemes_) entry->handler = nullptr;
  context_.reset();
}

void GtkWebViewImpl::forget_widget() { view_ = nullptr; }

void GtkWebViewImpl::register_schemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  std::set<std::string> registered;
  for (const auto& [name, handler] : attributes_.schemes) {
    if (!registered.insert(name).second) continue;
    schemes_.push_back(new SchemeEntry{&backend_, handler});
    webkit_web_context_register_uri_scheme(context_.get(), name.c_str(), on_scheme_request, schemes_.back(),
                                           [](gpointer entry) { delete static_cast<SchemeEntry*>(entry); });
    // Secure: pages under the scheme are secure contexts, and may call the other scheme.
    // CORS-enabled: a page may fetch from it across origins (the command endpoint).
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

void GtkWebViewImpl::connect_signals() {
  view_signals_.add(view_, "notify::uri", on_uri_changed, this);
  view_signals_.add(view_, "size-allocate", on_size_allocate, this);
  view_signals_.add(view_, "decide-policy", on_decide_policy, this);
  view_signals_.add(view_, "create", on_create, this);
  view_signals_.add(view_, "load-changed", on_load_changed, this);
  view_signals_.add(view_, "enter-fullscreen", on_enter_fullscreen, this);
  view_signals_.add(view_, "leave-fullscreen", on_leave_fullscreen, this);
  view_signals_.add(view_, "user-message-received", on_user_message, this);
  if (!attributes_.context_menu) view_signals_.add(view_, "context-menu", on_context_menu, this);
  if (!attributes_.zoom_hotkeys) {
    // WebKitGTK binds no zoom keys and does not zoom on Ctrl with the wheel; the touchpad
    // pinch is taken before it reaches the view, and any zoom is set back to 100 %.
    view_signals_.add(view_, "event", on_pinch, this);
    view_signals_.add(view_, "notify::zoom-level", on_zoom_changed, this);
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  inspector_signals_.add(inspector, "attach", on_inspector_opened, this);
  inspector_signals_.add(inspector, "open-window", on_inspector_opened, this);
  inspector_signals_.add(inspector, "closed", on_inspector_closed, this);
}

std::string GtkWebViewImpl::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

PhysicalPosition GtkWebViewImpl::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

PhysicalSize GtkWebViewImpl::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

void GtkWebViewImpl::evaluate_script(std::string script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebViewImpl::open_devtools() {
  if (view_ == nullptr || !attributes_.devtools) return;
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
  devtools_open_ = true;
}

void GtkWebViewImpl::close_devtools() {
  if (view_ == nullptr) return;
  webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
  devtools_open_ = false;
}

void GtkWebViewImpl::on_uri_changed(GObject* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  std::lock_guard lock(self->mutex_);
  self->url_ = uri != nullptr ? uri : "";
}

void GtkWebViewImpl::on_zoom_changed(GObject* object, GParamSpec*, gpointer) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(object);
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void GtkWebViewImpl::on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  std::lock_guard lock(self->mutex_);
  self->size_ = {static_cast<std::uint32_t>(allocation->width * scale),
                 static_cast<std::uint32_t>(allocation->height * scale)};
  // Below the menu bar when the window has one.
  self->position_ = {allocation->x * scale, allocation->y * scale};
}

gboolean GtkWebViewImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->attributes_.on_navigation) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool allowed = in_callback("the navigation handler", [&] { return self->attributes_.on_navigation(url); });
  if (allowed) return FALSE;  // WebKit's own decision: load it
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebViewImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (event != WEBKIT_LOAD_COMMITTED || !self->attributes_.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string url = uri != nullptr ? uri : "";
  in_callback("the page-load handler", [&] { self->attributes_.on_page_load(url); });
}

GtkWidget* GtkWebViewImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (self->attributes_.on_new_window) {
    in_callback("the new-window handler", [&] { self->attributes_.on_new_window(url); });
  }
  return nullptr;  // nothing opens inside the application
}

gboolean GtkWebViewImpl::on_enter_fullscreen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (!self->attributes_.on_fullscreen) return FALSE;
  in_callback("the full-screen handler", [&] { self->attributes_.on_fullscreen(true); });
  return TRUE;
}

gboolean GtkWebViewImpl::on_leave_fullscreen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (!self->attributes_.on_fullscreen) return FALSE;
  in_callback("the full-screen handler", [&] { self->attributes_.on_fullscreen(false); });
  return TRUE;
}

gboolean GtkWebViewImpl::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                         gpointer) {
  return TRUE;  // no menu
}

gboolean GtkWebViewImpl::on_pinch(GtkWidget*, GdkEvent* event, gpointer) {
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

// A web message from the extension, with the address of the frame that posted it (empty
// when it could not be known, which the shell refuses as an unknown origin).
gboolean GtkWebViewImpl::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kFrameMessageName) != 0) return FALSE;
  auto* self = static_cast<GtkWebViewImpl*>(data);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!self->attributes_.on_message || parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    return TRUE;
  }
  const char* text = nullptr;
  const char* frame = nullptr;
  g_variant_get(parameters, "(&s&s)", &text, &frame);
  in_callback("the web-message handler", [&] { self->attributes_.on_message(text, frame); });
  return TRUE;
}

gboolean GtkWebViewImpl::on_inspector_opened(WebKitWebInspector*, gpointer data) {
  static_cast<GtkWebViewImpl*>(data)->devtools_open_ = true;
  return FALSE;
}

void GtkWebViewImpl::on_inspector_closed(WebKitWebInspector*, gpointer data) {
  static_cast<GtkWebViewImpl*>(data)->devtools_open_ = false;
}

}  // namespace platform::gtk
