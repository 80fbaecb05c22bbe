// BridgeCallbackRegistry: the page functions a bridge keeps while an asynchronous answer is
// on its way, under numeric ids that rotate through 0 .. capacity - 1. An id that is still
// taken when the counter comes round again is skipped, so a pending callback is never
// overwritten. No lock: bridges use it on the renderer thread only.
#pragma once

#include <cstdint>
#include <map>

#include "include/cef_v8.h"

class BridgeCallbackRegistry {
 public:
  static constexpr int32_t kDefaultCapacity = 10000000;

  explicit BridgeCallbackRegistry(int32_t capacity = kDefaultCapacity);

  // Keeps |callback| under a fresh id and answers the id; -1 (nothing kept) when the
  // registry is full.
  int32_t Add(CefRefPtr<CefV8Value> callback);
  // The callback under |id|, removed; empty when absent. A callback is delivered once.
  CefRefPtr<CefV8Value> Take(int32_t id);
  // The callback under |id|, kept; empty when absent.
  CefRefPtr<CefV8Value> Peek(int32_t id) const;
  // Removes the entry under |id| when present.
  void Erase(int32_t id);

  size_t size() const { return callbacks_.size(); }

 private:
  int32_t next_id_ = 0;
  const int32_t capacity_;
  std::map<int32_t, CefRefPtr<CefV8Value>> callbacks_;
};
