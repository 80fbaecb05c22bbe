// Record slots through the table: reading constructors with their presence masks, flags,
// lists read through the collection utility, and descriptors of records and interfaces.
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/table_fixture.h"

namespace lookkit_capi_test {
namespace {

class Lists {
 public:
  Lists() : util_(T().lookhub_NativeCollectionUtil._instance()) {}
  ~Lists() { Release(util_.pinned); }
  int32_t Size(lookkit_kref_collections_List list) const {
    return T().lookhub_NativeCollectionUtil.getListSize(util_, list);
  }
  std::string Text(lookkit_kref_collections_List list, int32_t index) const {
    return Take(T().lookhub_NativeCollectionUtil.getStringListItem(util_, index, list));
  }
  lookkit_kref_collections_List Build(std::initializer_list<const char*> items) const {
    lookkit_kref_collections_List list = T().lookhub_NativeCollectionUtil.constructArrayList(util_);
    for (const char* item : items)
      T().lookhub_NativeCollectionUtil.addToArrayList(util_, item, list);
    return list;
  }
  void Add(lookkit_kref_collections_List list, const char* item) const {
    T().lookhub_NativeCollectionUtil.addToArrayList(util_, item, list);
  }

 private:
  lookkit_kref_lookhub_NativeCollectionUtil util_;
};

TEST(RecordSlots, ClearPresenceBitsGiveDefaults) {
  auto& effect = T().lookhub_model_Effect;
  auto& url = T().lookhub_model_UrlModel;
  Lists lists;
  lookkit_kref_lookhub_model_Effect e = EffectFromNothing();
  ASSERT_NE(e.pinned, nullptr);
  EXPECT_EQ(Take(effect.get_name(e)), "");
  EXPECT_EQ(effect.get_ptime(e), 0);
  EXPECT_FALSE(effect.get_is_busi(e));
  lookkit_kref_collections_List secure = effect.get_requirements_sec(e);
  EXPECT_EQ(secure.pinned, nullptr);  // a nullable list defaults to absent
  lookkit_kref_collections_List tags = effect.get_tags(e);
  EXPECT_EQ(lists.Size(tags), 0);
  lookkit_kref_lookhub_model_UrlModel file = effect.get_file_url(e);
  ASSERT_NE(file.pinned, nullptr);  // a nested record defaults to a fresh one
  EXPECT_EQ(url.get_uri(file), nullptr);
  for (void* p : {tags.pinned, file.pinned, e.pinned})
    Release(p);

  // A set bit takes the argument; a clear bit ignores it.
  lookkit_kref_lookhub_model_UrlModel only = url.UrlModel(2, {}, "u", {});
  lookkit_kref_lookhub_model_UrlModel none = url.UrlModel(0, {}, "ignored", {});
  EXPECT_EQ(Take(url.get_uri(only)), "u");
  EXPECT_EQ(url.get_uri(none), nullptr);
  lookkit_kref_collections_List list = url.get_url_list(none);
  EXPECT_EQ(lists.Size(list), 0);
  for (void* p : {only.pinned, none.pinned, list.pinned})
    Release(p);

  auto& qr = T().lookhub_model_EffectQRCode;
  lookkit_kref_lookhub_model_EffectQRCode code = qr.EffectQRCode(0, "x", {});
  EXPECT_EQ(Take(qr.get_qrCodeText(code)), "");
  Release(code.pinned);

  // A response envelope: with its mask 0 the status, message and lists take their defaults.
  auto& envelope = T().lookhub_model_net_EffectListResponse;
  lookkit_kref_lookhub_model_net_EffectListResponse response =
      envelope.EffectListResponse(0, {}, {}, {}, 7, "ignored", {}, {});
  ASSERT_NE(response.pinned, nullptr);
  EXPECT_EQ(envelope.get_status_code(response), 0);
  EXPECT_EQ(envelope.get_message(response), nullptr);
  lookkit_kref_collections_List effects = envelope.get_effect_list(response);
  lookkit_kref_collections_List prefixes = envelope.get_url_prefix(response);
  EXPECT_EQ(lists.Size(effects), 0);
  EXPECT_EQ(lists.Size(prefixes), 0);
  for (void* p : {effects.pinned, prefixes.pinned, response.pinned})
    Release(p);
}

TEST(RecordSlots, FlagsCountBitZeroOnly) {
  // A host passes a byte; only its bit 0 decides.
  using RawFlagSetter = void (*)(lookkit_kref_lookhub_model_Effect, uint8_t);
  auto setBusi = SlotAs<RawFlagSetter>(428);
  struct Case {
    uint8_t passed;
    bool stored;
  } cases[] = {{0, false}, {1, true}, {2, false}, {255, true}};
  lookkit_kref_lookhub_model_Effect e = EffectFromNothing();
  for (const Case& c : cases) {
    setBusi(e, c.passed);
    EXPECT_EQ(T().lookhub_model_Effect.get_is_busi(e), c.stored) << int(c.passed);
  }
  Release(e.pinned);
}

TEST(RecordSlots, ListsCrossAsTheRecordsOwn) {
  auto& url = T().lookhub_model_UrlModel;
  Lists lists;
  lookkit_kref_collections_List built = lists.Build({"a", "b"});
  EXPECT_EQ(lists.Size(built), 2);
  lookkit_kref_lookhub_model_UrlModel u = url.UrlModel_2(built, "u");
  lookkit_kref_collections_List first = url.get_url_list(u);
  lookkit_kref_collections_List second = url.get_url_list(u);
  EXPECT_EQ(lists.Size(first), 2);
  EXPECT_EQ(lists.Text(second, 1), "b");
  EXPECT_EQ(lists.Text(second, 2), "<null>");
  // A list read from one record and stored in another reads the same.
  lookkit_kref_lookhub_model_UrlModel other = url.UrlModel(0, {}, {}, {});
  url.set_url_list(other, first);
  lookkit_kref_collections_List third = url.get_url_list(other);
  EXPECT_EQ(lists.Text(third, 0), "a");
  EXPECT_EQ(Take(url.toString(u)), "UrlModel(url_list=[a, b], uri=u)");
  for (void* p : {built.pinned, u.pinned, first.pinned, second.pinned, other.pinned, third.pinned})
    Release(p);
}

// A record's list and the host's handles of it are one list: an item the host appends through
// one getter's handle shows through another and in the record, and a list the host stored
// with a setter keeps taking the host's later appends.
TEST(RecordSlots, HostAndRecordShareOneList) {
  auto& category = T().lookhub_model_EffectCategoryModel;
  Lists lists;
  lookkit_kref_lookhub_model_EffectCategoryModel c =
      category.EffectCategoryModel(0, {}, {}, {}, {}, {}, {}, {}, {}, false, {}, {});
  lookkit_kref_collections_List first = category.get_tags(c);
  lookkit_kref_collections_List second = category.get_tags(c);
  lists.Add(first, "beauty");
  EXPECT_EQ(lists.Size(second), 1);
  EXPECT_EQ(lists.Text(second, 0), "beauty");

  lookkit_kref_collections_List built = lists.Build({"a"});
  category.set_effects(c, built);
  lists.Add(built, "b");
  lookkit_kref_collections_List stored = category.get_effects(c);
  EXPECT_EQ(lists.Size(stored), 2);
  EXPECT_EQ(lists.Text(stored, 1), "b");

  // The same holds for a list moved from one record to another.
  auto& url = T().lookhub_model_UrlModel;
  lookkit_kref_lookhub_model_UrlModel u = url.UrlModel(0, {}, {}, {});
  url.set_url_list(u, first);
  lists.Add(second, "x");
  EXPECT_EQ(Take(url.toString(u)), "UrlModel(url_list=[beauty, x], uri=null)");
  for (void* p : {c.pinned, first.pinned, second.pinned, built.pinned, stored.pinned, u.pinned})
    Release(p);
}

TEST(RecordSlots, DescriptorsOfRecordsAndInterfaces) {
  lookkit_kref_lookhub_model_Effect e = EffectFromNothing();
  struct Case {
    const lookkit_KType* type;
    bool is;
  } cases[] = {
      {T().lookhub_model_Effect._type(), true},
      {T().lookhub_model_AndroidParcelable._type(), true},  // an interface Effect implements
      {T().lookhub_model_UrlModel._type(), false},
      {T().lookhub_model_ExceptionResult._type(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(T().helpers.IsInstance(e.pinned, c.type), c.is);
  Release(e.pinned);
}

TEST(RecordSlots, FunctionsReachTheRecord) {
  auto& effect = T().lookhub_model_Effect;
  lookkit_kref_lookhub_model_Effect e = EffectFromNothing();
  lookkit_kref_lookhub_model_Effect named = EffectFromNothing();
  effect.set_name(named, "glow");
  lookkit_kref_lookhub_model_UrlModel u = T().lookhub_model_UrlModel.UrlModel(0, {}, {}, {});
  EXPECT_TRUE(effect.equals(e, {e.pinned}));
  EXPECT_FALSE(effect.equals(e, {u.pinned}));
  EXPECT_FALSE(effect.equals(e, {nullptr}));
  EXPECT_EQ(effect.hashCode(e), effect.hashCode(e));
  EXPECT_NE(Take(effect.toString(named)).find("glow"), std::string::npos);
  for (void* p : {e.pinned, named.pinned, u.pinned})
    Release(p);
}

}  // namespace
}  // namespace lookkit_capi_test
