// Closures for posting work: base::Bind binds a function (or a member function and its
// object) to arguments. A raw pointer to a reference-counted engine object is held by a
// CefRefPtr inside the closure, so the object lives until the closure has run.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "include/cef_base.h"

namespace base {

typedef std::function<void()> Closure;
typedef std::function<void()> OnceClosure;
template <typename Sig>
using Callback = std::function<Sig>;
template <typename Sig>
using OnceCallback = std::function<Sig>;
template <typename Sig>
using RepeatingCallback = std::function<Sig>;

// Marks a pointer argument as not retained (for objects that are not reference counted
// or whose lifetime the caller guarantees).
template <typename T>
struct UnretainedWrapper {
  T* ptr;
  operator T*() const { return ptr; }
};
template <typename T>
UnretainedWrapper<T> Unretained(T* p) {
  return UnretainedWrapper<T>{p};
}

namespace bind_internal {

template <typename T, bool kRefCounted = std::is_base_of<CefBaseRefCounted, T>::value>
struct PointerHold {
  typedef T* type;
  static T* Hold(T* p) { return p; }
  static T* Get(T* p) { return p; }
};
template <typename T>
struct PointerHold<T, true> {
  typedef CefRefPtr<T> type;
  static CefRefPtr<T> Hold(T* p) { return CefRefPtr<T>(p); }
  static T* Get(const CefRefPtr<T>& p) { return p.get(); }
};

template <typename T>
auto Hold(T&& v) {
  if constexpr (std::is_pointer<std::decay_t<T>>::value) {
    using Pointee = std::remove_pointer_t<std::decay_t<T>>;
    return PointerHold<Pointee>::Hold(v);
  } else {
    return std::decay_t<T>(std::forward<T>(v));
  }
}

// Retained CefRefPtrs made from raw pointers are handed back as raw pointers.
template <typename T>
T& Unwrap(T& v) {
  return v;
}
template <typename T>
T* Unwrap(CefRefPtr<T>& v) {
  return v.get();
}
template <typename T>
T* Unwrap(UnretainedWrapper<T>& v) {
  return v.ptr;
}

}  // namespace bind_internal

template <typename F, typename... Args>
auto Bind(F&& f, Args&&... args) {
  return [f = std::forward<F>(f), bound = std::make_tuple(bind_internal::Hold(
                                      std::forward<Args>(args))...)](auto&&... unbound) mutable {
    return std::apply(
        [&](auto&... held) {
          return std::invoke(f, bind_internal::Unwrap(held)...,
                             std::forward<decltype(unbound)>(unbound)...);
        },
        bound);
  };
}

template <typename F, typename... Args>
auto BindOnce(F&& f, Args&&... args) {
  return Bind(std::forward<F>(f), std::forward<Args>(args)...);
}

template <typename F, typename... Args>
auto BindRepeating(F&& f, Args&&... args) {
  return Bind(std::forward<F>(f), std::forward<Args>(args)...);
}

}  // namespace base
