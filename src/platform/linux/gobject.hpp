// Owning handles for GObject-based objects and other GLib resources.
#pragma once

#include <glib-object.h>

#include <utility>

namespace forge::platform {

// Owns one reference of a GObject.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a floating one is sunk).
  static GRef adopt(T* object) {
    GRef ref;
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static GRef retain(T* object) {
    GRef ref;
    ref.object_ = object ? static_cast<T*>(g_object_ref(object)) : nullptr;
    return ref;
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GRef(const GRef& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GRef& operator=(const GRef& other) {
    if (this != &other) *this = retain(other.object_);
    return *this;
  }
  ~GRef() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Owns a GError.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ && error_->message ? error_->message : "unbekannter Fehler"; }

 private:
  GError* error_ = nullptr;
};

}  // namespace forge::platform
