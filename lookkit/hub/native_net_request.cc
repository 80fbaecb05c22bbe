/*
 * Gives a request and its header entries value semantics: copying, equality, hashing and text.
 * Equality and hash read the same fields, and the request's versions go through the header
 * helpers, so equal requests hash alike. An absent header list stays distinct from an empty one in
 * equality and text.
 */
#include "lookkit/hub/native_net_request.h"

#include <utility>

#include "lookkit/runtime/value_hash.h"

namespace lookhub {
namespace {

// Order matters: the same headers in another order are unequal. Two absent lists are equal; an
// absent and an empty one are not.
bool headersEqual(const std::shared_ptr<NativeNetRequest::Headers>& a,
                  const std::shared_ptr<NativeNetRequest::Headers>& b) {
  if (!a || !b)
    return !a && !b;
  // Equal sizes keep the index into b in range below.
  if (a->size() != b->size())
    return false;
  for (int32_t i = 0; i < a->size(); ++i) {
    const auto& x = a->items()[i];
    const auto& y = b->items()[i];
    // The pointer test settles shared entries and pairs of nulls. A null y reaches equals as
    // nullptr, fails its cast and counts as different.
    if (x != y && (!x || !x->equals(y.get())))
      return false;
  }
  return true;
}

int32_t headersHash(const std::shared_ptr<NativeNetRequest::Headers>& headers) {
  if (!headers)
    return 0;
  // An empty list hashes to 1, an absent one to 0.
  int32_t hash = 1;
  for (const auto& header : headers->items())
    hash = core::combineHash(hash, header ? header->hashCode() : 0);
  return hash;
}

std::string headersText(const std::shared_ptr<NativeNetRequest::Headers>& headers) {
  if (!headers)
    return "null";
  std::string text = "[";
  for (size_t i = 0; i < headers->items().size(); ++i) {
    if (i)
      text += ", ";
    const auto& header = headers->items()[i];
    text += header ? header->toString() : "null";
  }
  return text + "]";
}

}  // namespace

// An omitted argument keeps the current field; an empty string is a value and replaces it.
std::shared_ptr<NativeNetRequest::HeaderMap> NativeNetRequest::HeaderMap::copy(
    std::optional<std::string> key,
    std::optional<std::string> value) const {
  return std::make_shared<HeaderMap>(key.value_or(key_), value.value_or(value_));
}

bool NativeNetRequest::HeaderMap::equals(const core::Object* other) const {
  // The cast gives null for a null or foreign object, so both compare unequal.
  const auto* header = dynamic_cast<const HeaderMap*>(other);
  return header && header->key_ == key_ && header->value_ == value_;
}

int32_t NativeNetRequest::HeaderMap::hashCode() const {
  return core::combineHash(core::stringHash(key_), core::stringHash(value_));
}

std::string NativeNetRequest::HeaderMap::toString() const {
  return "HeaderMap(key=" + key_ + ", value=" + value_ + ")";
}

std::shared_ptr<NativeNetRequest> NativeNetRequest::copy(std::string url,
                                                         int32_t method,
                                                         std::shared_ptr<Headers> headers) const {
  return std::make_shared<NativeNetRequest>(std::move(url), method, std::move(headers));
}

bool NativeNetRequest::equals(const core::Object* other) const {
  const auto* request = dynamic_cast<const NativeNetRequest*>(other);
  return request && request->url_ == url_ && request->method_ == method_ &&
         headersEqual(request->headers_, headers_);
}

int32_t NativeNetRequest::hashCode() const {
  return core::combineHash(core::combineHash(core::stringHash(url_), method_),
                           headersHash(headers_));
}

std::string NativeNetRequest::toString() const {
  return "NativeNetRequest(url=" + url_ + ", method=" + std::to_string(method_) +
         ", headers=" + headersText(headers_) + ")";
}

}  // namespace lookhub
