// The host's extension of WebKit's web processes: every document, in every frame, gets its
// own web-message function `window.webkit.messageHandlers.<name>.postMessage(text)`, which
// hands the text to the web view together with the address of the frame that holds that
// document. WebKit's own script-message handlers tell the UI process nothing about the
// sender, so the host registers none and judges each message by what this reports.
//
// The address is read here, in the web process, from the frame itself when the function is
// called; nothing the page passes goes into it. A function called after its document has
// gone (kept by another document, its frame navigated since) reports no address, so the
// host refuses what it carries.
//
// Loaded by WebKit from the directory the web context names; the name comes with the
// initialisation data. Built without the sanitizers: the web process is not instrumented.
#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/gtk/frame_message.hpp"
#include "platform/gtk/gtk_object.hpp"

namespace {

using platform::gtk::Ref;

WebKitWebExtension* the_extension = nullptr;
gchar* handler_name = nullptr;

// What a frame's function knows of its sender: the page and the frame (weakly: a function
// may outlive its frame).
struct Sender {
  guint64 page_id;
  GWeakRef frame;
};

void free_sender(gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  g_weak_ref_clear(&sender->frame);
  delete sender;
}

// The frame's address, when the running function belongs to the frame's present document;
// empty otherwise.
std::string sender_address(Sender* sender) {
  std::string address;
  const auto frame = Ref<WebKitFrame>::adopt(static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame)));
  if (!frame) return address;
  const auto document = Ref<JSCContext>::adopt(webkit_frame_get_js_context(frame.get()));
  if (document && document.get() == jsc_context_get_current()) {
    if (const char* uri = webkit_frame_get_uri(frame.get()); uri != nullptr) address = uri;
  }
  return address;
}

void post_message(const char* text, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, sender->page_id);
  if (page == nullptr) return;
  const std::string address = sender_address(sender);
  const platform::gtk::String valid(g_utf8_make_valid(text != nullptr ? text : "", -1));
  GVariant* parameters = g_variant_new("(ss)", valid.get(), address.c_str());
  WebKitUserMessage* message = webkit_user_message_new(platform::gtk::kFrameMessageName, parameters);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Defines a property that the page can neither change, delete nor enumerate. It fails
// (and the old value stays) where the document defined it already.
void define(JSCContext* context, JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_define_property_data(object, name, static_cast<JSCValuePropertyFlags>(0), value);
  jsc_context_clear_exception(context);
}

// A new document in a frame: before any of its scripts runs, it gets its function.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const auto owned_context = Ref<JSCContext>::adopt(webkit_frame_get_js_context(frame));
  JSCContext* context = owned_context.get();
  if (context == nullptr) return;
  auto* sender = new Sender{.page_id = webkit_web_page_get_id(page), .frame = {}};
  g_weak_ref_init(&sender->frame, frame);
  const auto post =
      Ref<JSCValue>::adopt(jsc_value_new_function(context, "postMessage", reinterpret_cast<GCallback>(post_message),
                                                  sender, free_sender, G_TYPE_NONE, 1, G_TYPE_STRING));
  const auto handler = Ref<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
  const auto handlers = Ref<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
  const auto webkit = Ref<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
  define(context, handler.get(), "postMessage", post.get());
  define(context, handlers.get(), handler_name, handler.get());
  define(context, webkit.get(), "messageHandlers", handlers.get());
  const auto window = Ref<JSCValue>::adopt(jsc_context_get_global_object(context));
  define(context, window.get(), "webkit", webkit.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* name = const_cast<GVariant*>(data);
  if (name == nullptr || !g_variant_is_of_type(name, G_VARIANT_TYPE_STRING)) return;
  the_extension = extension;
  handler_name = g_variant_dup_string(name, nullptr);
  g_signal_connect_data(webkit_script_world_get_default(), "window-object-cleared",
                        reinterpret_cast<GCallback>(on_window_object_cleared), nullptr, nullptr, G_CONNECT_DEFAULT);
}
