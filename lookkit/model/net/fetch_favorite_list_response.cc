// FetchFavoriteListResponse's derived lists: the effects and collection of the first
// favourite list. Reading with no list gives a new empty list and changes nothing; writing
// with no list first creates one list with its defaults, and writing when the first entry is
// null replaces that entry alone by one with its defaults, so the other lists are kept.
#include "lookkit/model/records.h"

namespace lookhub::model::net {
namespace {

using Data = FetchFavoriteListResponse_Data;

const std::shared_ptr<Data>* firstEntry(const RecordListRef<Data>& data) {
  return data && !data->empty() && data->front() ? &data->front() : nullptr;
}

// The first entry, made first when there is none to write into.
Data& writableFirstEntry(RecordListRef<Data>& data) {
  if (!data || data->empty())
    data = std::make_shared<RecordList<Data>>(1, std::make_shared<Data>());
  else if (!data->front())
    data->front() = std::make_shared<Data>();
  return *data->front();
}

}  // namespace

RecordListRef<Effect> FetchFavoriteListResponse::get_effect_list() const {
  const auto* first = firstEntry(data_);
  return first ? (*first)->get_effects() : std::make_shared<RecordList<Effect>>();
}

void FetchFavoriteListResponse::set_effect_list(RecordListRef<Effect> value) {
  writableFirstEntry(data_).set_effects(std::move(value));
}

RecordListRef<Effect> FetchFavoriteListResponse::get_collection_effects() const {
  const auto* first = firstEntry(data_);
  return first ? (*first)->get_collection() : std::make_shared<RecordList<Effect>>();
}

void FetchFavoriteListResponse::set_collection_effects(RecordListRef<Effect> value) {
  writableFirstEntry(data_).set_collection(std::move(value));
}

bool FetchFavoriteListResponse::checkValue() const {
  return data_ && !data_->empty();
}

}  // namespace lookhub::model::net
