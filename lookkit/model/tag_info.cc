// TagInfo's value operations: equality, hash and text form over its one tag.
#include "lookkit/model/records.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {

bool TagInfo::equals(const core::Object* other) const {
  if (other == this)
    return true;
  const auto* that = dynamic_cast<const TagInfo*>(other);
  return that && tag_ == that->tag_;
}

int32_t TagInfo::hashCode() const {
  return core::stringHash(tag_);
}

std::string TagInfo::toString() const {
  return "TagInfo(tag=" + tag_ + ")";
}

std::shared_ptr<TagInfo> TagInfo::copy(std::string tag) const {
  return std::make_shared<TagInfo>(std::move(tag));
}

}  // namespace lookhub::model
