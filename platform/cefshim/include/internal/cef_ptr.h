// CefRefPtr: the intrusive smart pointer every engine object is handed around in. It calls
// AddRef/Release on the object, so any class with those two methods (CefBaseRefCounted and
// IMPLEMENT_REFCOUNTING) can be held. Release is called through a const pointer: the
// reference count's Release is const, and a class may have a non-const Release() of its
// own (the page bridges do) that must never stand in for it.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

template <class T>
class CefRefPtr {
 public:
  typedef T element_type;

  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_)
      ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr<T>& r) : CefRefPtr(r.ptr_) {}
  CefRefPtr(CefRefPtr<T>&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  template <typename U>
  CefRefPtr(const CefRefPtr<U>& r) : CefRefPtr(r.get()) {}
  template <typename U>
  CefRefPtr(CefRefPtr<U>&& r) noexcept : ptr_(r.release_for_move()) {}

  ~CefRefPtr() {
    if (ptr_)
      ReleaseReference(ptr_);
  }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

  CefRefPtr<T>& operator=(T* p) {
    // AddRef first so that assigning an object to itself keeps it alive.
    if (p)
      p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old)
      ReleaseReference(old);
    return *this;
  }
  CefRefPtr<T>& operator=(const CefRefPtr<T>& r) { return *this = r.ptr_; }
  CefRefPtr<T>& operator=(CefRefPtr<T>&& r) noexcept {
    CefRefPtr<T>(std::move(r)).swap(*this);
    return *this;
  }
  template <typename U>
  CefRefPtr<T>& operator=(const CefRefPtr<U>& r) {
    return *this = r.get();
  }
  CefRefPtr<T>& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

  void swap(T** pp) {
    T* p = ptr_;
    ptr_ = *pp;
    *pp = p;
  }
  void swap(CefRefPtr<T>& r) { swap(&r.ptr_); }

  // Hands the held reference over without releasing it; used by the converting move.
  T* release_for_move() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  template <typename U>
  friend class CefRefPtr;
  static void ReleaseReference(const T* p) { p->Release(); }
  T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const CefRefPtr<T>& a, const CefRefPtr<U>& b) {
  return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const CefRefPtr<T>& a, const CefRefPtr<U>& b) {
  return a.get() != b.get();
}
template <class T>
bool operator==(const CefRefPtr<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}
template <class T>
bool operator!=(const CefRefPtr<T>& a, std::nullptr_t) {
  return a.get() != nullptr;
}
template <class T>
bool operator==(std::nullptr_t, const CefRefPtr<T>& a) {
  return a.get() == nullptr;
}
template <class T>
bool operator!=(std::nullptr_t, const CefRefPtr<T>& a) {
  return a.get() != nullptr;
}
template <class T>
bool operator<(const CefRefPtr<T>& a, const CefRefPtr<T>& b) {
  return std::less<T*>()(a.get(), b.get());
}

namespace std {
template <class T>
struct hash<CefRefPtr<T>> {
  size_t operator()(const CefRefPtr<T>& p) const { return std::hash<T*>()(p.get()); }
};
}  // namespace std
