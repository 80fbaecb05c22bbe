// UrlModel's value operations: equality over the URL list and the uri, its hash and text.
#include "lookkit/model/records.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {

bool UrlModel::equals(const core::Object* other) const {
  if (other == this)
    return true;
  const auto* that = dynamic_cast<const UrlModel*>(other);
  return that && core::stringListsEqual(url_list_, that->url_list_) && uri_ == that->uri_;
}

int32_t UrlModel::hashCode() const {
  return core::combineHash(core::stringListHash(url_list_), core::stringHash(uri_));
}

std::string UrlModel::toString() const {
  return "UrlModel(url_list=" + core::stringListText(url_list_) + ", uri=" + uri_.value_or("null") +
         ")";
}

}  // namespace lookhub::model
