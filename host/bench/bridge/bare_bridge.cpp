// The floor for a command call: a bare GTK 3 + WebKitGTK program that serves the benchmark
// page from a folder on the "app" scheme and answers every POST on the "ipc" scheme with a
// fixed body, with the headers the host's endpoint sends. The page reports its figures
// through a script message, which is printed on standard output with the program's
// resident memory at that moment ("rss" in KiB); then the program ends. The asset
// benchmark's page runs here too, its files served as they are.
//
// With --read-request, each POST's header list and body are also read, as any endpoint that
// checks a call's Origin, identifiers and key must: WebKit builds the header list and the
// body stream only when asked, and that work is part of every sound endpoint's cost.
//
//   bare_bridge PAGE_FOLDER [--read-request]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kAnswer[] = "\"0.2.1\"";
std::string page_folder;
bool read_request = false;

void respond(WebKitURISchemeRequest* request, GBytes* body, const char* type, SoupMessageHeaders* headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type);
  if (headers != nullptr) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((page_folder + path).c_str(), &contents, &length, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* body = g_bytes_new_take(contents, length);
  respond(request, body, path.ends_with(".js") ? "text/javascript" : "text/html", nullptr);
  g_bytes_unref(body);
}

// Reads what an endpoint reads of a call and checks nothing; the total goes to a volatile so
// that the compiler keeps the reads.
void read_call(WebKitURISchemeRequest* request) {
  static volatile std::size_t read_bytes = 0;
  std::size_t total = 0;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, webkit_uri_scheme_request_get_http_headers(request));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) total += std::strlen(name) + std::strlen(value);
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request); body != nullptr) {
    char buffer[4096];
    for (gssize n = 0; (n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0;) {
      total += static_cast<std::size_t>(n);
    }
    g_object_unref(body);
  }
  read_bytes = total;
}

void serve_call(WebKitURISchemeRequest* request, gpointer) {
  const bool preflight = g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0;
  if (read_request && !preflight) read_call(request);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Varenta-Status");
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Varenta-Status", "ok");
  }
  GBytes* body = preflight ? g_bytes_new_static("", 0) : g_bytes_new_static(kAnswer, sizeof kAnswer - 1);
  respond(request, body, "application/json", headers);
  g_bytes_unref(body);
}

long resident_kib() {
  gchar* status = nullptr;
  if (!g_file_get_contents("/proc/self/status", &status, nullptr, nullptr)) return 0;
  const char* line = std::strstr(status, "VmRSS:");
  const long kib = line != nullptr ? std::strtol(line + 6, nullptr, 10) : 0;
  g_free(status);
  return kib;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s rss %ld\n", text, resident_kib());
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--read-request") != 0)) {
    std::fprintf(stderr, "usage: bare_bridge PAGE_FOLDER [--read-request]\n");
    return 2;
  }
  page_folder = argv[1];
  read_request = argc == 3;
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  const std::string data = std::string(g_get_user_data_dir()) + "/bare-bridge";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", data.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "app", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", serve_call, nullptr, nullptr);
  for (const char* scheme : {"app", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Varenta");
  gtk_window_set_default_size(GTK_WINDOW(window), 1600, 1000);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
