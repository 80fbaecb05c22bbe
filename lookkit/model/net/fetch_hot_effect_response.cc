// The hot-effect page's derived properties. The envelope reads and writes its page through
// `data`; the page reads and writes its effects through its category page and its
// recommendation id through its extra (nothing to read or write without one). The lists
// handed out are the very lists inside the page.
#include "lookkit/model/records.h"

namespace lookhub::model::net {

RecordListRef<Effect> FetchHotEffectResponse_Data::get_effects() const {
  return category_effects_ ? category_effects_->get_category_effects() : nullptr;
}

void FetchHotEffectResponse_Data::set_effects(RecordListRef<Effect> value) {
  if (category_effects_)
    category_effects_->set_category_effects(std::move(value));
}

RecordListRef<Effect> FetchHotEffectResponse_Data::get_collection() const {
  return category_effects_ ? category_effects_->get_collection() : nullptr;
}

void FetchHotEffectResponse_Data::set_collection(RecordListRef<Effect> value) {
  if (category_effects_)
    category_effects_->set_collection(std::move(value));
}

std::optional<std::string> FetchHotEffectResponse_Data::get_recId() const {
  return extra_ ? extra_->get_rec_id() : std::nullopt;
}

void FetchHotEffectResponse_Data::set_recId(std::optional<std::string> value) {
  if (extra_)
    extra_->set_rec_id(std::move(value));
}

RecordListRef<Effect> FetchHotEffectResponse::get_effect_list() const {
  return data_ ? data_->get_effects() : nullptr;
}

void FetchHotEffectResponse::set_effect_list(RecordListRef<Effect> value) {
  if (data_)
    data_->set_effects(std::move(value));
}

RecordListRef<Effect> FetchHotEffectResponse::get_collection_list() const {
  return data_ ? data_->get_collection() : nullptr;
}

void FetchHotEffectResponse::set_collection_list(RecordListRef<Effect> value) {
  if (data_)
    data_->set_collection(std::move(value));
}

std::optional<std::string> FetchHotEffectResponse::get_recId() const {
  return data_ ? data_->get_recId() : std::nullopt;
}

void FetchHotEffectResponse::set_recId(std::optional<std::string> value) {
  if (data_)
    data_->set_recId(std::move(value));
}

StringListRef FetchHotEffectResponse::get_urlPrefix() const {
  return data_ ? data_->get_url_prefix() : nullptr;
}

void FetchHotEffectResponse::set_urlPrefix(StringListRef value) {
  if (data_)
    data_->set_url_prefix(std::move(value));
}

bool FetchHotEffectResponse::checkValue() const {
  const RecordListRef<Effect> effects = get_effect_list();
  return effects && !effects->empty();
}

}  // namespace lookhub::model::net
