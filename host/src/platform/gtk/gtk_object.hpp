#pragma once
// Owning and weak handles for GLib and GTK objects, and signal handlers whose data the
// connection owns or that are disconnected when their owner goes.

#include <glib-object.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::gtk {

// Holds one reference, released when the handle goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a full reference the caller owns.
  static Ref adopt(T* object) { return Ref(object, 0); }
  // Takes a reference of its own (none for null).
  static Ref hold(T* object) {
    if (object != nullptr) (void)g_object_ref(object);
    return Ref(object, 0);
  }
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  // Gives the reference up to the caller, who must release it.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

 private:
  Ref(T* object, int) : object_(object) {}
  T* object_ = nullptr;
};

// A value that GLib frees with `Free`: strings, byte buffers, lists, sources, main loops.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

using String = Owned<gchar, g_free>;
using BytesRef = Owned<GBytes, g_bytes_unref>;
using List = Owned<GList, g_list_free>;  // the list's cells; not what they point at

// A GError that a call may set through out(); freed with the handle.
class GlibError {
 public:
  GlibError() = default;
  explicit GlibError(GError* error) : error_(error) {}
  ~GlibError() { reset(); }
  GlibError(const GlibError&) = delete;
  GlibError& operator=(const GlibError&) = delete;

  GError** out() {
    reset();
    return &error_;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message(const char* otherwise) const { return error_ != nullptr ? error_->message : otherwise; }
  void reset() { g_clear_error(&error_); }

 private:
  GError* error_ = nullptr;
};

// A toplevel widget. GTK holds a toplevel's reference itself, so the handle destroys the
// widget rather than unrefs it; forget() drops a widget that GTK has destroyed already.
class Toplevel {
 public:
  Toplevel() = default;
  explicit Toplevel(GtkWidget* widget) : widget_(widget) {}
  ~Toplevel() { reset(); }
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;

  GtkWidget* get() const { return widget_; }
  explicit operator bool() const { return widget_ != nullptr; }
  // Destroys the widget held, and holds `widget` instead.
  void reset(GtkWidget* widget = nullptr) {
    if (GtkWidget* old = std::exchange(widget_, widget); old != nullptr) gtk_widget_destroy(old);
  }
  void forget() { widget_ = nullptr; }

 private:
  GtkWidget* widget_ = nullptr;
};

// Points at an object without keeping it; null once the object is disposed.
template <class T>
class WeakRef {
 public:
  WeakRef() = default;
  explicit WeakRef(T* object) { reset(object); }
  ~WeakRef() { reset(nullptr); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;
  T* get() const { return object_; }
  void reset(T* object) {
    if (object_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(object_), weak_slot());
    object_ = object;
    if (object_ != nullptr) g_object_add_weak_pointer(G_OBJECT(object_), weak_slot());
  }

 private:
  gpointer* weak_slot() { return reinterpret_cast<gpointer*>(&object_); }
  T* object_ = nullptr;
};

// The handlers connected to one object; they are disconnected when the handle goes, or on
// disconnect(), unless the object has gone first (and its handlers with it).
class Connections {
 public:
  Connections() = default;
  ~Connections() { disconnect(); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Connects a C++ function (pointer) to a signal of `instance`, which every connection of
  // this handle shares.
  template <class Fn>
  void add(gpointer instance, const char* signal, Fn* handler, gpointer data) {
    if (instance_.get() != instance) {
      disconnect();
      instance_.reset(G_OBJECT(instance));
    }
    ids_.push_back(g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                                         G_CONNECT_DEFAULT));
  }
  void disconnect() {
    if (GObject* object = instance_.get()) {
      for (const gulong id : ids_) g_signal_handler_disconnect(object, id);
    }
    ids_.clear();
    instance_.reset(nullptr);
  }

 private:
  WeakRef<GObject> instance_;
  std::vector<gulong> ids_;
};

// Connects `handler` to a signal with `data`, which the connection owns: it is deleted when
// the handler is disconnected or its object goes.
template <class Fn, class Data>
gulong connect_owned(gpointer instance, const char* signal, Fn* handler, std::unique_ptr<Data> data) {
  return g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(handler), data.release(),
      [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, G_CONNECT_DEFAULT);
}

}  // namespace platform::gtk
