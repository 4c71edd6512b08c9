#pragma once
// Owning and weak handles for GObjects, and signal handlers whose data the connection owns.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::gtk {

// Holds one reference, released when the handle goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a full reference the caller owns.
  static Ref adopt(T* object) { return Ref(object, 0); }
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

 private:
  Ref(T* object, int) : object_(object) {}
  T* object_ = nullptr;
};

// Points at an object without keeping it; null once the object is finalized.
template <class T>
class WeakRef {
 public:
  explicit WeakRef(T* object) : object_(object) {
    if (object_ != nullptr) g_object_add_weak_pointer(G_OBJECT(object_), weak_slot());
  }
  ~WeakRef() {
    if (object_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(object_), weak_slot());
  }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;
  T* get() const { return object_; }

 private:
  gpointer* weak_slot() { return reinterpret_cast<gpointer*>(&object_); }
  T* object_;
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
