// The thirteen response envelopes: whether each payload can be used, what the envelopes
// say, their derived lists, value equality of the data records and their writing.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/records.h"

namespace lookhub::model::net {
namespace {

using json::decodeFromString;
using json::encodeToString;

template <typename Envelope>
std::function<bool(const std::string&)> Check() {
  // The envelope type is named by the caller since no argument reveals it; wrapping the call lets
  // unrelated envelope types share one table. Text that cannot be read throws from here instead of
  // giving false.
  return [](const std::string& text) { return decodeFromString<Envelope>(text)->checkValue(); };
}

// What makes a payload usable differs by envelope. Category effects need category_effects inside
// data, and a scanned code needs effect inside data, so an empty data object fails both. The
// favourite and search lists are unusable when left out and usable with one entry. The update
// check, effect list and favourite change are usable even from an empty object.
TEST(Envelopes, CheckValueOfEveryEnvelope) {
  struct Case {
    const char* envelope;
    std::function<bool(const std::string&)> check;
    const char* text;
    bool usable;
  } cases[] = {
      {"CategoryEffectList", Check<CategoryEffectListResponse>(), "{}", false},
      {"CategoryEffectList", Check<CategoryEffectListResponse>(), R"({"data":null})", false},
      {"CategoryEffectList", Check<CategoryEffectListResponse>(), R"({"data":{}})", false},
      {"CategoryEffectList", Check<CategoryEffectListResponse>(),
       R"({"data":{"category_effects":{}}})", true},
      {"DownloadableModel", Check<DownloadableModelResponse>(), "{}", false},
      {"DownloadableModel", Check<DownloadableModelResponse>(), R"({"data":{}})", true},
      {"EffectCheckUpdate", Check<EffectCheckUpdateResponse>(), "{}", true},
      {"EffectList", Check<EffectListResponse>(), "{}", true},
      {"EffectNetList", Check<EffectNetListResponse>(), "{}", false},
      {"EffectNetList", Check<EffectNetListResponse>(), R"({"data":{}})", true},
      {"FetchFavoriteList", Check<FetchFavoriteListResponse>(), "{}", false},
      {"FetchFavoriteList", Check<FetchFavoriteListResponse>(), R"({"data":[{}]})", true},
      {"FetchHotEffect", Check<FetchHotEffectResponse>(), "{}", false},
      {"FetchHotEffect", Check<FetchHotEffectResponse>(),
       R"({"data":{"category_effects":{"effects":[{}]},"extra":null}})", true},
      {"ModfifyFavorite", Check<ModfifyFavoriteResponse>(), "{}", true},
      {"PanelInfo", Check<PanelInfoResponse>(), "{}", false},
      {"PanelInfo", Check<PanelInfoResponse>(), R"({"data":{}})", true},
      {"ProviderEffectList", Check<ProviderEffectListResponse>(), "{}", false},
      {"ProviderEffectList", Check<ProviderEffectListResponse>(), R"({"data":{}})", true},
      {"ResourceList", Check<ResourceListResponse>(), "{}", false},
      {"ResourceList", Check<ResourceListResponse>(), R"({"data":{}})", true},
      {"ScanQRCode", Check<ScanQRCodeResponse>(), "{}", false},
      {"ScanQRCode", Check<ScanQRCodeResponse>(), R"({"data":{}})", false},
      {"ScanQRCode", Check<ScanQRCodeResponse>(), R"({"data":{"effect":{}}})", true},
      {"SearchEffect", Check<SearchEffectResponse>(), "{}", false},
      {"SearchEffect", Check<SearchEffectResponse>(), R"({"effects":[{}]})", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.check(c.text), c.usable) << c.envelope << " " << c.text;
  // A null payload: absent for the data records, a reading error for a list payload.
  EXPECT_THROW(decodeFromString<EffectListResponse>(R"({"data":null})"),
               json::JsonDecodingException);
  // The hot page's payload is a record, yet null is refused here too; leaving data out gives a
  // default page instead of an absent one.
  EXPECT_THROW(decodeFromString<FetchHotEffectResponse>(R"({"data":null})"),
               json::JsonDecodingException);
}

TEST(Envelopes, StatusAndMessageComeFromTheBody) {
  auto envelope = decodeFromString<EffectNetListResponse>(
      R"({"status_code":2004,"message":"gone","data":{"version":"3"}})");
  EXPECT_EQ(envelope->getStatusCode(), 2004);
  EXPECT_EQ(envelope->getResponseMessage(), "gone");
  EXPECT_EQ(envelope->getResponseData()->get_version(), "3");
  auto empty = decodeFromString<ModfifyFavoriteResponse>("{}");
  EXPECT_EQ(empty->getStatusCode(), 0);
  EXPECT_FALSE(empty->getResponseMessage());
  EXPECT_FALSE(empty->getResponseData());
  auto update = decodeFromString<EffectCheckUpdateResponse>(R"({"updated":"TRUE"})");
  EXPECT_TRUE(update->getResponseData());
  EXPECT_EQ(update->toString(),
            "EffectCheckUpdateResponse(updated=true, message=null, status_code=0)");
}

TEST(Envelopes, DataRecordsCompareByValue) {
  const char* withData = R"({"data":{"category_effects":{}},"message":"m"})";
  // The messages match, so the payload decides: two readings of the same category data are not
  // equal, as that record is not compared by value. The temporary behind the raw pointer lives
  // until the statement ends.
  EXPECT_FALSE(decodeFromString<CategoryEffectListResponse>(withData)->equals(
      decodeFromString<CategoryEffectListResponse>(withData).get()));
  const char* withoutData = R"({"message":"m","status_code":3})";
  auto a = decodeFromString<PanelInfoResponse>(withoutData);
  auto b = decodeFromString<PanelInfoResponse>(withoutData);
  EXPECT_TRUE(a->equals(b.get()));
  // The absent payload counts as 0 and the hash of "m" is 109, its character code, so the value is
  // 109 × 31 + 3 = 3382.
  EXPECT_EQ(a->hashCode(), b->hashCode());
  // (0 × 31 + hash("m")) × 31 + 3
  EXPECT_EQ(a->hashCode(), static_cast<int32_t>(109u * 31u + 3u));
  const char* qr = R"({"data":{"effect":{"file_uri":"f"},"url_prefix":["p/"]}})";
  auto qa = decodeFromString<ScanQRCodeResponse>(qr);
  auto qb = decodeFromString<ScanQRCodeResponse>(qr);
  // The scanned payload is compared by value, down through the nested effect and the prefix list,
  // so separate readings are equal and must share a hash.
  EXPECT_TRUE(qa->equals(qb.get()));
  EXPECT_EQ(qa->hashCode(), qb->hashCode());
  // An absent nullable text prints as null, while icon_uri and hint_uri default to the empty
  // string and print as nothing.
  EXPECT_EQ(qa->getResponseData()->toString(),
            "DataNode(effect=PlatformEffect(name=null, hint=null, file_uri=f, icon_uri=, "
            "types=null, hint_uri=, requirements=null), url_prefix=[p/])");
}

TEST(Envelopes, WritesEveryKeyInOrder) {
  // An envelope read from an empty object still writes its keys with their defaults: empty lists,
  // 0 and null. The whole text is compared, so a changed order fails here.
  EXPECT_EQ(encodeToString(*decodeFromString<EffectListResponse>("{}")),
            R"({"url_prefix":[],"bind_effects":[],"collection":[],"status_code":0,)"
            R"("message":null,"data":[]})");
  auto hot = decodeFromString<FetchHotEffectResponse>(R"({"data":{"extra":null}})");
  hot->set_isFromCache(true);
  const std::string written = encodeToString(*hot);
  EXPECT_NE(written.find(R"("extra":null)"), std::string::npos);
  EXPECT_NE(written.find(R"("isFromCache":true)"), std::string::npos);
}

TEST(Envelopes, ModelTableKeepsMemberOrderAndRefusesNull) {
  // The key z appears twice. The later list replaces the earlier one, but the entry keeps the
  // place of its first appearance, so the table is z with m2 and m3, then a.
  auto response = decodeFromString<DownloadableModelResponse>(
      R"({"data":{"arithmetics":{"z":[{"_name":"m1"}],"a":[],"z":[{"_name":"m2"},{"_name":"m3"}]}}})");
  const auto& table = response->getResponseData()->get_arithmetics();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ(table->at(0).first, "z");
  EXPECT_EQ(table->at(0).second->size(), 2u);
  EXPECT_EQ(table->at(1).first, "a");
  EXPECT_NE(encodeToString(*response).find(R"("arithmetics":{"z":[{"_name":"m2",)"),
            std::string::npos);
  EXPECT_THROW(
      decodeFromString<DownloadableModelResponse>(R"({"data":{"arithmetics":{"z":null}}})"),
      json::JsonDecodingException);
  // The table itself may be null and is then absent, while a null list inside it is refused.
  EXPECT_FALSE(decodeFromString<DownloadableModelResponse_Data>(R"({"arithmetics":null})")
                   ->get_arithmetics());
}

TEST(Envelopes, FavouriteListsReadAndWriteTheFirstEntry) {
  // The derived lists are read from the first favourite entry; with no entry they are empty lists,
  // not null.
  auto empty = decodeFromString<FetchFavoriteListResponse>("{}");
  EXPECT_TRUE(empty->get_effect_list()->empty());
  EXPECT_TRUE(empty->get_collection_effects()->empty());
  EXPECT_TRUE(empty->get_data()->empty());
  auto effects = std::make_shared<RecordList<Effect>>(1, std::make_shared<Effect>());
  // With no entry to write into, the setter adds one, leaves its type and its other lists empty,
  // and stores the given list itself, as the pointer comparisons below show.
  empty->set_effect_list(effects);
  ASSERT_EQ(empty->get_data()->size(), 1u);
  const auto& entry = empty->get_data()->front();
  EXPECT_EQ(entry->get_type(), "");
  EXPECT_EQ(entry->get_effects(), effects);
  EXPECT_TRUE(entry->get_collection()->empty());
  EXPECT_TRUE(entry->get_bind_effects()->empty());
  EXPECT_TRUE(entry->get_url_prefix()->empty());
  EXPECT_EQ(empty->get_effect_list(), effects);
}

TEST(Envelopes, FavouriteListsWriteIntoANullFirstEntryAndKeepTheOthers) {
  using Data = FetchFavoriteListResponse_Data;
  // The member written picks the list the setter must store into and untouched the other one, so a
  // setter that confuses the two fails.
  struct Case {
    const char* derived;
    std::function<void(FetchFavoriteListResponse&, RecordListRef<Effect>)> set;
    std::function<RecordListRef<Effect>(const Data&)> written;
    std::function<RecordListRef<Effect>(const Data&)> untouched;
  } cases[] = {
      {"effect_list", [](auto& r, auto v) { r.set_effect_list(v); },
       [](const Data& d) { return d.get_effects(); },
       [](const Data& d) { return d.get_collection(); }},
      {"collection_effects", [](auto& r, auto v) { r.set_collection_effects(v); },
       [](const Data& d) { return d.get_collection(); },
       [](const Data& d) { return d.get_effects(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.derived);
    auto response = decodeFromString<FetchFavoriteListResponse>(
        R"({"data":[{"type":"a"},{"type":"b","effects":[{}],"collection":[{}]}]})");
    // Copies of the pointers are kept before the write so that the later comparisons detect a
    // replaced entry or list, not just changed contents.
    const std::shared_ptr<Data> second = response->get_data()->at(1);
    const RecordListRef<Effect> secondEffects = second->get_effects();
    // The null is placed by hand. The old entry had type "a", so the empty type found later shows
    // that a new entry was made.
    response->get_data()->front() = nullptr;

    auto value = std::make_shared<RecordList<Effect>>(2, std::make_shared<Effect>());
    c.set(*response, value);
    // The null slot is filled in place; adding an entry in front would give 3.
    ASSERT_EQ(response->get_data()->size(), 2u);
    const std::shared_ptr<Data>& first = response->get_data()->front();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_type(), "");
    EXPECT_EQ(c.written(*first), value);
    EXPECT_TRUE(c.untouched(*first)->empty());
    // The other favourite lists are the ones read, unchanged.
    EXPECT_EQ(response->get_data()->at(1), second);
    EXPECT_EQ(second->get_type(), "b");
    EXPECT_EQ(second->get_effects(), secondEffects);
    EXPECT_EQ(second->get_effects()->size(), 1u);
  }
}

TEST(Envelopes, HotPageListsAreThePagesOwn) {
  auto hot = decodeFromString<FetchHotEffectResponse>("{}");
  EXPECT_FALSE(hot->get_isFromCache());
  EXPECT_FALSE(hot->get_recId());
  EXPECT_TRUE(hot->get_urlPrefix()->empty());
  auto effects = std::make_shared<RecordList<Effect>>(1, std::make_shared<Effect>());
  hot->set_effect_list(effects);
  EXPECT_EQ(hot->get_data()->get_effects(), effects);
  // A default page comes with an extra, so the id has a place to go; with extra null below, the
  // same call is silently dropped.
  hot->set_recId(std::string("r"));
  EXPECT_EQ(hot->get_recId(), "r");
  // Without an extra there is no recommendation id to read or write.
  auto noExtra = decodeFromString<FetchHotEffectResponse>(R"({"data":{"extra":null}})");
  noExtra->set_recId(std::string("r"));
  EXPECT_FALSE(noExtra->get_recId());
  auto search = decodeFromString<SearchEffectResponse>("{}");
  EXPECT_FALSE(search->get_has_more());
  EXPECT_EQ(search->get_cursor(), 0);
  // A search envelope carries its results itself, so its payload is the envelope, compared here by
  // address.
  EXPECT_EQ(search->getResponseData(), search.get());
}

}  // namespace
}  // namespace lookhub::model::net
