/*
 * Maps small numeric ids to page functions awaiting an answer. Add picks the id, Take hands the
 * function out and forgets it, and Peek leaves it in place.
 */
#include "pagehost/bridges/bridge_callback_registry.h"

BridgeCallbackRegistry::BridgeCallbackRegistry(int32_t capacity)
    : capacity_(capacity > 0 ? capacity : 1) {}

int32_t BridgeCallbackRegistry::Add(CefRefPtr<CefV8Value> callback) {
  // A full map must leave here, because the loop below ends only at a free id.
  if (callbacks_.size() >= static_cast<size_t>(capacity_))
    return -1;
  // Not full, so a free id exists; skip those still waiting for their answer.
  while (callbacks_.count(next_id_))
    next_id_ = (next_id_ + 1) % capacity_;
  const int32_t id = next_id_;
  // With capacity 3 and ids 0 and 2 taken, a counter at 2 gives id 1 and moves to 2.
  next_id_ = (next_id_ + 1) % capacity_;
  callbacks_[id] = callback;
  return id;
}

CefRefPtr<CefV8Value> BridgeCallbackRegistry::Take(int32_t id) {
  auto it = callbacks_.find(id);
  if (it == callbacks_.end())
    return nullptr;
  CefRefPtr<CefV8Value> callback = it->second;
  callbacks_.erase(it);
  return callback;
}

CefRefPtr<CefV8Value> BridgeCallbackRegistry::Peek(int32_t id) const {
  auto it = callbacks_.find(id);
  return it == callbacks_.end() ? nullptr : it->second;
}

void BridgeCallbackRegistry::Erase(int32_t id) {
  callbacks_.erase(id);
}
