// The floor for showing the start page: a bare GTK 3 + WebKitGTK program that loads the same
// page from a custom scheme, with its profile in the same kind of data folder.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

// sizeof counts the terminating null, hence the - 1 wherever the page's length is given.
static const char kPage[] = "<!DOCTYPE html><html><head><title>Varenta</title></head><body>Varenta</body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer) {
  // Every request on the scheme gets the same page whatever its path; the stream reads kPage in
  // place, and the null destroy function fits a static array.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  // Limits GDK to X11, where the start-up benchmark finds and reads the window through Xlib.
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  // Profile and cache go in one folder under the user data directory, named for this program, so
  // repeated runs reuse the same profile.
  const std::string data = std::string(g_get_user_data_dir()) + "/bare-webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", data.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Varenta");
  gtk_window_set_default_size(GTK_WINDOW(window), 1600, 1000);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
