/*
 * Copies, compares, hashes and prints a prefix list with its uri; equality and hash must go on
 * reading the same two fields so that equal values hash alike, and set_uri changes both.
 */
#include "lookkit/model/url_model_with_prefix.h"

#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {

std::shared_ptr<UrlModelWithPrefix> UrlModelWithPrefix::copy(StringListRef url_prefix,
                                                             std::optional<std::string> uri) const {
  return std::make_shared<UrlModelWithPrefix>(std::move(url_prefix), std::move(uri));
}

bool UrlModelWithPrefix::equals(const core::Object* other) const {
  if (other == this)
    return true;
  // Null or another type casts to null and compares unequal.
  const auto* that = dynamic_cast<const UrlModelWithPrefix*>(other);
  return that && core::stringListsEqual(url_prefix_, that->url_prefix_) && uri_ == that->uri_;
}

int32_t UrlModelWithPrefix::hashCode() const {
  return core::combineHash(core::stringListHash(url_prefix_), core::stringHash(uri_));
}

std::string UrlModelWithPrefix::toString() const {
  return "UrlModelWithPrefix(url_prefix=" + core::stringListText(url_prefix_) +
         ", uri=" + uri_.value_or("null") + ")";
}

}  // namespace lookhub::model
