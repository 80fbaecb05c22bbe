// FetchFavoriteListResponse's derived lists: the effects and collection of the first
// favourite list. Reading with no list gives a new empty list and changes nothing; writing
// with no list first creates one list with its defaults.
#include "lookkit/model/records.h"

namespace lookhub::model::net {
namespace {

using Data = FetchFavoriteListResponse_Data;

const std::shared_ptr<Data>* firstEntry(const RecordListRef<Data>& data) {
  return data && !data->empty() && data->front() ? &data->front() : nullptr;
}

}  // namespace

RecordListRef<Effect> FetchFavoriteListResponse::get_effect_list() const {
  const auto* first = firstEntry(data_);
  return first ? (*first)->get_effects() : std::make_shared<RecordList<Effect>>();
}

void FetchFavoriteListResponse::set_effect_list(RecordListRef<Effect> value) {
  if (!firstEntry(data_))
    data_ = std::make_shared<RecordList<Data>>(1, std::make_shared<Data>());
  data_->front()->set_effects(std::move(value));
}

RecordListRef<Effect> FetchFavoriteListResponse::get_collection_effects() const {
  const auto* first = firstEntry(data_);
  return first ? (*first)->get_collection() : std::make_shared<RecordList<Effect>>();
}

void FetchFavoriteListResponse::set_collection_effects(RecordListRef<Effect> value) {
  if (!firstEntry(data_))
    data_ = std::make_shared<RecordList<Data>>(1, std::make_shared<Data>());
  data_->front()->set_collection(std::move(value));
}

bool FetchFavoriteListResponse::checkValue() const {
  return data_ && !data_->empty();
}

}  // namespace lookhub::model::net
