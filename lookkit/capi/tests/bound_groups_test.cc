// The groups bound beyond the records' accessors, through the table as a host reaches them:
// record serializers and their static members, the other records' constructors and
// functions, the utility objects, the error classes and the monitor's constants.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/table_fixture.h"

namespace lookkit_capi_test {
namespace {

using TypeSlot = const lookkit_KType* (*)();
using HandleSlot = lookkit_kref_Any (*)();
using FromHandleSlot = lookkit_kref_Any (*)(lookkit_kref_Any);
using FromTwoHandlesSlot = lookkit_kref_Any (*)(lookkit_kref_Any, lookkit_kref_Any);

// Builds a list handle holding |items| in the order given. The utility object's handle is taken
// and released here, while the list's own handle passes to the caller, who must release it.
lookkit_kref_collections_List TextList(std::initializer_list<const char*> items) {
  lookkit_kref_lookhub_NativeCollectionUtil util = T().lookhub_NativeCollectionUtil._instance();
  lookkit_kref_collections_List list = T().lookhub_NativeCollectionUtil.constructArrayList(util);
  for (const char* item : items)
    T().lookhub_NativeCollectionUtil.addToArrayList(util, item, list);
  Release(util.pinned);
  return list;
}

// Only borrows |list|: the caller still holds the handle afterwards and releases it. The utility
// object's handle is this function's own and goes back before it returns.
int32_t ListSize(lookkit_kref_collections_List list) {
  lookkit_kref_lookhub_NativeCollectionUtil util = T().lookhub_NativeCollectionUtil._instance();
  int32_t size = T().lookhub_NativeCollectionUtil.getListSize(util, list);
  Release(util.pinned);
  return size;
}

// Every record serializer: one shared object, reached from its static members too, with a
// descriptor and an array of element serializers; reading or writing without a decoder or
// an encoder (no slot makes one) calls nothing and gives nothing.
TEST(BoundGroups, EveryRecordSerializerIsOneSharedObject) {
  // The loop finds each serializer group by its type row and reaches the other slots by offset: +1
  // the shared object, +2 the descriptor, +3 the element serializers, +4 reading, +6 to +8 the
  // static members. A slot inserted into or dropped from that run shifts the later offsets, which
  // the name checks at +2 and +6 are there to notice.
  const auto& index = SlotIndex();
  int serializers = 0;
  for (const auto& [slot, row] : index) {
    const std::string suffix = "::Serializer";
    // The size test has to come first: for a group name shorter than the 12 characters of the
    // suffix, the unsigned subtraction in the compare would wrap round and the position would lie
    // outside the string.
    if (row.kind != "type" || row.group.size() < suffix.size() ||
        row.group.compare(row.group.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    SCOPED_TRACE(row.group);
    ++serializers;
    // An assertion rather than an expectation, because the slot is called through its pointer two
    // lines further on; an unbound one ends the test here.
    ASSERT_TRUE(index.at(slot + 1).bound);
    const lookkit_KType* type = SlotAs<TypeSlot>(slot)();
    lookkit_kref_Any serializer = SlotAs<HandleSlot>(slot + 1)();
    EXPECT_EQ(index.at(slot + 2).member, "get_descriptor");
    lookkit_kref_Any descriptor = SlotAs<FromHandleSlot>(slot + 2)(serializer);
    lookkit_kref_Any children = SlotAs<FromHandleSlot>(slot + 3)(serializer);
    EXPECT_NE(descriptor.pinned, nullptr);
    // Wraps the same pinned pointer in the list's handle type. The handle types differ only for
    // the compiler, so the array can be counted through the collection utility.
    EXPECT_GT(ListSize({children.pinned}), 0);
    // The second handle stands where a decoder would go. It is null, so the slot must return a
    // null handle and there is nothing to release.
    EXPECT_EQ(SlotAs<FromTwoHandlesSlot>(slot + 4)(serializer, {nullptr}).pinned, nullptr);
    // The static members' serializer slot gives a serializer of the same record.
    EXPECT_EQ(index.at(slot + 6).group,
              row.group.substr(0, row.group.size() - suffix.size()) + "::Companion");
    lookkit_kref_Any companion = SlotAs<HandleSlot>(slot + 7)();
    lookkit_kref_Any same = SlotAs<FromHandleSlot>(slot + 8)(companion);
    // Compares by type and not by pointer: the handle from the static members is a separate pin,
    // so it is released on its own below.
    EXPECT_TRUE(T().helpers.IsInstance(same.pinned, type));
    for (void* p :
         {serializer.pinned, descriptor.pinned, children.pinned, companion.pinned, same.pinned})
      Release(p);
  }
  // Without this count the test would also pass if the suffix matched no row at all. A record
  // serializer added to or removed from the table changes the number.
  EXPECT_EQ(serializers, 32);
}

// One function call per class, each giving a text.
TEST(BoundGroups, FunctionsGiveTheirTexts) {
  auto& platform = T().lookhub_model_PlatformEffect;
  auto& prefixed = T().lookhub_model_UrlModelWithPrefix;
  auto& tag = T().lookhub_model_TagInfo;
  auto& keys = T().lookhub_util_EffectCacheKeyGenerator;
  auto& names = T().lookhub_util_ModelNameProcessor;
  // One row of the test: |call| gets the text when the loop below runs it, and |what| names the
  // row in a failure. The lambdas release their handles before they return, so a text must stay
  // readable after the object it came from is let go.
  struct Case {
    const char* what;
    std::function<const char*()> call;
    const char* expected;
  } cases[] = {
      {"PlatformEffect::toString",
       [&] {
         // The two empty braces and the last one are nulls, which the expected text shows as hint,
         // types and requirements. The distinct letters show which argument lands in which field.
         auto e = platform.PlatformEffect_2("n", {}, "f", "i", {}, "h", {});
         const char* text = platform.toString(e);
         Release(e.pinned);
         return text;
       },
       "PlatformEffect(name=n, hint=null, file_uri=f, icon_uri=i, types=null, hint_uri=h, "
       "requirements=null)"},
      {"UrlModelWithPrefix::copy keeps the receiver",
       [&] {
         auto list = TextList({"p/"});
         auto u = prefixed.UrlModelWithPrefix(list, "a");
         // Both records are built over the same list and differ only in the uri. Reading |u| after
         // the copy was made with "b" must still give "a".
         auto copy = prefixed.copy(u, list, "b");
         const char* text = prefixed.get_uri(u);
         for (void* p : {list.pinned, u.pinned, copy.pinned})
           Release(p);
         return text;
       },
       "a"},
      {"TagInfo::toString",
       [&] {
         auto t = tag.TagInfo_2("beauty");
         const char* text = tag.toString(t);
         Release(t.pinned);
         return text;
       },
       "TagInfo(tag=beauty)"},
      {"EffectCacheKeyGenerator::generatePanelKey",
       [&] {
         auto k = keys._instance();
         // The channel-like text goes in first and comes out last: "ch" and "p" give
         // "effectchannel", then "p", then "ch". Swapped arguments would give "effectchannelchp"
         // and fail.
         const char* text = keys.generatePanelKey(k, "ch", "p");
         Release(k.pinned);
         return text;
       },
       "effectchannelpch"},
      {"EffectCacheKeyGenerator::generatePanelInfoVersionKey of null",
       [&] {
         auto k = keys._instance();
         // A null argument does not make the result null: it is written into the key as the word
         // "null", followed by one backslash and "effect_version".
         const char* text = keys.generatePanelInfoVersionKey(k, nullptr);
         Release(k.pinned);
         return text;
       },
       "null\\effect_version"},
      {"ModelNameProcessor::getVersionOfModel",
       [&] {
         auto n = names._instance();
         // The version is what stands between "_v" and the ".model" ending. The dot inside "3.1"
         // must not be taken for the start of the ending.
         const char* text = names.getVersionOfModel(n, "dir/face_v3.1.model");
         Release(n.pinned);
         return text;
       },
       "3.1"},
      {"ModelNameProcessor::getNameOfModel",
       [&] {
         auto n = names._instance();
         // The same path as the case before: the folder "dir/" and everything from "_v" on are cut
         // off, which leaves "face".
         const char* text = names.getNameOfModel(n, "dir/face_v3.1.model");
         Release(n.pinned);
         return text;
       },
       "face"},
      {"util::joinUrlSeparator", [] { return T().lookhub_util_functions.joinUrlSeparator("a"); },
       "a/"},
      {"util::get_TAG", [] { return T().lookhub_util_functions.get_TAG(); }, "look_hub"},
      {"UriUtil::parse",
       [] {
         auto u = T().lookhub_util_UriUtil._instance();
         const char* text = T().lookhub_util_UriUtil.parse(u, "x://y");
         Release(u.pinned);
         return text;
       },
       "x://y"},
      {"LocalModelInfo::fromFile then getName",
       [] {
         auto c = T().lookhub_model_LocalModelInfo_Companion._instance();
         // The record is made from the path alone through the static members, and its name follows
         // the same cut: "/m/hand_v2.0.model" gives "hand".
         auto info = T().lookhub_model_LocalModelInfo_Companion.fromFile(c, "/m/hand_v2.0.model");
         const char* text = T().lookhub_model_LocalModelInfo.getName(info);
         for (void* p : {c.pinned, info.pinned})
           Release(p);
         return text;
       },
       "hand"},
      {"MonitorConstants::get_FORM_CACHE",
       [] {
         auto m = T().lookhub_monitor_MonitorConstants._instance();
         const char* text = T().lookhub_monitor_MonitorConstants.get_FORM_CACHE(m);
         Release(m.pinned);
         return text;
       },
       "from_cache"},
      {"AlgorithmResourceFinder::Companion::get_NOT_FOUND",
       [] {
         auto c = T().lookhub_algorithm_AlgorithmResourceFinder_Companion._instance();
         const char* text =
             T().lookhub_algorithm_AlgorithmResourceFinder_Companion.get_NOT_FOUND(c);
         Release(c.pinned);
         return text;
       },
       "asset://not_found"},
      {"DeviceInfoFetcher::fetch",
       [] {
         auto f = T().lookhub_util_DeviceInfoFetcher.DeviceInfoFetcher();
         const char* text = T().lookhub_util_DeviceInfoFetcher.fetch(f, {nullptr});
         Release(f.pinned);
         return text;
       },
       "<null>"},
  };
  // The calls happen here, one per row, not while the array is built. The lambdas that capture by
  // reference use the group references declared above, which live until the end of the test.
  for (const Case& c : cases)
    EXPECT_EQ(Take(c.call()), c.expected) << c.what;
}

// The engine's C lookup through its slots: before the resource manager is initialised it
// answers "asset://not_initialized", a text the engine gives back through slot 68.
TEST(BoundGroups, ResourceFinderBeforeInitialize) {
  auto& functions = T().lookhub_algorithm_functions;
  auto manager = T().lookhub_algorithm_AlgorithmResourceManager._instance();
  // The expected answer depends on this state, so the test stops here if something earlier in the
  // same process has already initialised the manager.
  ASSERT_FALSE(T().lookhub_algorithm_AlgorithmResourceManager.hasInitialized(manager));
  // The slot takes a plain char pointer, hence the cast on the literal. The first two arguments
  // are null, and the lookup must still answer with a text.
  void* answer = functions.resource_finder(nullptr, nullptr, const_cast<char*>("face"));
  // Must stop the test on null, since building a std::string from a null pointer is undefined.
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(answer)), "asset://not_initialized");
  // The answer goes back through its own slot and not through the helper that frees other texts.
  // It was compared through a copy, so nothing reads it after this call.
  functions.resource_pointer_releaser(answer);
  functions.resource_finder_releaser(nullptr);
  Release(manager.pinned);
}

// Constructors with clear presence bits and setters read back through getters.
TEST(BoundGroups, ConstructorsAndAccessorsRoundTrip) {
  auto& provider = T().lookhub_model_ProviderEffectModel;
  // The leading 0 holds the presence bits. With none set, "tips", 7 and true are dropped and the
  // fields take their defaults, as the getters show: a null text, 0 and false.
  lookkit_kref_lookhub_model_ProviderEffectModel page =
      provider.ProviderEffectModel(0, "tips", 7, true, {}, {}, {}, {});
  EXPECT_EQ(provider.get_cursor(page), 0);
  EXPECT_FALSE(provider.get_has_more(page));
  EXPECT_EQ(provider.get_search_tips(page), nullptr);
  // The list was not given either, yet its size can be asked for and is 0. The handle is kept
  // until the release at the end of the test.
  lookkit_kref_collections_List stickers = provider.get_sticker_list(page);
  EXPECT_EQ(ListSize(stickers), 0);
  provider.set_cursor(page, 12);
  // The setter takes a number while the getter gives a flag: 3 must read back as true, not only 1.
  provider.set_has_more(page, 3);
  EXPECT_EQ(provider.get_cursor(page), 12);
  EXPECT_TRUE(provider.get_has_more(page));

  auto& bean = T().lookhub_model_ResourceDownloadedBean;
  lookkit_kref_lookhub_model_ResourceDownloadedBean downloaded =
      bean.ResourceDownloadedBean(0, {}, "ignored", {});
  // The same rule with a different default: "ignored" is dropped and the path reads as an empty
  // text, not as null.
  EXPECT_EQ(Take(bean.get_localFilePath(downloaded)), "");
  lookkit_kref_lookhub_model_ResourceListModel_ResourceListBean item =
      bean.get_resourceBean(downloaded);
  // The nested record gets a default object of its own, so the handle must not be null. The next
  // line reads through it, which is why this one stops the test.
  ASSERT_NE(item.pinned, nullptr);
  EXPECT_EQ(T().lookhub_model_ResourceListModel_ResourceListBean.get_name(item), nullptr);

  auto& platform = T().lookhub_model_PlatformEffect;
  // Two records built apart from the same values: equality and hash must follow the contents, not
  // the handle or the object.
  lookkit_kref_lookhub_model_PlatformEffect a =
      platform.PlatformEffect_2("n", "h", "f", "i", {}, "u", {});
  lookkit_kref_lookhub_model_PlatformEffect b =
      platform.PlatformEffect_2("n", "h", "f", "i", {}, "u", {});
  EXPECT_TRUE(platform.equals(a, {b.pinned}));
  EXPECT_EQ(platform.hashCode(a), platform.hashCode(b));
  // Changing one field of |b| is enough to break the equality. |a| stays as built, and the
  // conversion below relies on that.
  platform.set_hint(b, "other");
  EXPECT_FALSE(platform.equals(a, {b.pinned}));
  lookkit_kref_collections_List prefixes = TextList({"P1/", "P2/"});
  // Each prefix is put before the record's file uri: "P1/" and "P2/" with "f" give the addresses
  // P1/f and P2/f, in list order, while the uri itself stays "f".
  lookkit_kref_lookhub_model_Effect effect = platform.toEffect(a, prefixes);
  lookkit_kref_lookhub_model_UrlModel file = T().lookhub_model_Effect.get_file_url(effect);
  EXPECT_EQ(Take(T().lookhub_model_UrlModel.toString(file)),
            "UrlModel(url_list=[P1/f, P2/f], uri=f)");

  auto& result = T().lookhub_task_result_EffectTaskResult;
  lookkit_kref_lookhub_task_result_EffectTaskResult task = result.EffectTaskResult({}, {});
  // The setter returns a handle as well as changing its receiver: |chained| must be of the same
  // class, and the progress is then read through |task|. Both handles need their own release.
  lookkit_kref_lookhub_task_result_EffectTaskResult chained = result.setProgress(task, 40);
  EXPECT_TRUE(T().helpers.IsInstance(chained.pinned, result._type()));
  lookkit_kref_Int progress = result.get_progress(task);
  EXPECT_NE(progress.pinned, nullptr);
  // A null handle clears the progress. The handle read before is still held and is released below
  // with the others.
  result.set_progress(task, {nullptr});
  EXPECT_EQ(result.get_progress(task).pinned, nullptr);
  auto cache = T().lookhub_algorithm_UseAlgorithmCache._instance();
  // The flag crosses as its holder, which a host can only pass back.
  lookkit_kref_tessel_foundation_concurrent_SharedReference flag =
      T().lookhub_algorithm_UseAlgorithmCache.get_useCache(cache);
  ASSERT_NE(flag.pinned, nullptr);
  // This refused null and the write after it leave the shared cache object with the flag it
  // already had, so the test does not change state that other tests in the process may read.
  T().lookhub_algorithm_UseAlgorithmCache.set_useCache(cache, {nullptr});  // refused
  T().lookhub_algorithm_UseAlgorithmCache.set_useCache(cache, flag);
  lookkit_kref_tessel_foundation_concurrent_SharedReference again =
      T().lookhub_algorithm_UseAlgorithmCache.get_useCache(cache);
  EXPECT_NE(again.pinned, nullptr);
  for (void* p :
       {task.pinned, chained.pinned, progress.pinned, cache.pinned, flag.pinned, again.pinned})
    Release(p);

  auto& hot = T().lookhub_model_net_FetchHotEffectResponse;
  lookkit_kref_lookhub_model_net_FetchHotEffectResponse response =
      hot.FetchHotEffectResponse(0, {}, {}, 0, 1, {});
  EXPECT_FALSE(hot.get_isFromCache(response));
  EXPECT_FALSE(hot.checkValue(response));
  hot.set_recId(response, "rec");
  EXPECT_EQ(Take(hot.get_recId(response)), "rec");
  // Gives a second handle to the same response, not a copy: the message set through |same| is read
  // back through |response|. Both handles are released at the end.
  lookkit_kref_lookhub_model_net_FetchHotEffectResponse same = hot.getResponseData(response);
  hot.set_message(same, "through the envelope");
  EXPECT_EQ(Take(hot.get_message(response)), "through the envelope");

  // A foundation map crosses as a value that shares its contents.
  auto& loaded = T().lookhub_model_LoadedModelList;
  lookkit_kref_lookhub_model_LoadedModelList first = loaded.LoadedModelList();
  lookkit_kref_lookhub_model_LoadedModelList second = loaded.LoadedModelList();
  // The map is read from one record and stored in the other. After the refused null, |second| must
  // still give a list, which shows that the null did not clear what was stored.
  lookkit_kref_tessel_foundation_collections_SharedMutableMap models =
      loaded.get_mLoadedModelInfos(first);
  ASSERT_NE(models.pinned, nullptr);
  loaded.set_mLoadedModelInfos(second, models);
  loaded.set_mLoadedModelInfos(second, {nullptr});  // refused: nothing stored
  lookkit_kref_collections_Map index = loaded.getModelInfoList(second);
  EXPECT_NE(index.pinned, nullptr);
  for (void* p : {first.pinned, second.pinned, models.pinned, index.pinned})
    Release(p);

  // Releases what the blocks above left held. A handle added to this test belongs in one of these
  // lists, including one that a getter or a chained setter returned.
  for (void* p : {page.pinned, stickers.pinned, downloaded.pinned, item.pinned, a.pinned, b.pinned,
                  prefixes.pinned, effect.pinned, file.pinned, response.pinned, same.pinned})
    Release(p);
}

// Numbers and flags of the utility objects and the monitor's constants.
TEST(BoundGroups, UtilityAnswers) {
  // These four handles are taken once and captured by the cases, so they can only be released
  // after the loop has run the calls.
  auto values = T().lookhub_util_ValueConvertUtil._instance();
  auto strings = T().lookhub_util_StringUtil._instance();
  auto monitor = T().lookhub_monitor_MonitorConstants._instance();
  auto platform = T().lookhub_util_PlatformUtil._instance();
  // All results are widened to 64 bits so that numbers, flags and status codes fit one table; a
  // flag compares as 0 or 1.
  struct Case {
    const char* what;
    std::function<int64_t()> call;
    int64_t expected;
  } cases[] = {
      {"convertStringToLong",
       [&] { return T().lookhub_util_ValueConvertUtil.convertStringToLong(values, "-42", 7); },
       -42},
      {"convertStringToLong falls back",
       [&] { return T().lookhub_util_ValueConvertUtil.convertStringToLong(values, "4x", 7); }, 7},
      {"substringSafetyCheck",
       [&] {
         // The last argument is an exclusive end: 3 equals the length of "abc" and passes, while 4
         // in the next case is one past it and fails.
         return int64_t{T().lookhub_util_StringUtil.substringSafetyCheck(strings, "abc", 0, 3)};
       },
       1},
      {"substringSafetyCheck past the end",
       [&] {
         return int64_t{T().lookhub_util_StringUtil.substringSafetyCheck(strings, "abc", 1, 4)};
       },
       0},
      {"STATUS_SUCCESS",
       [&] { return int64_t{T().lookhub_monitor_MonitorConstants.get_STATUS_SUCCESS(monitor)}; },
       0},
      {"PLATFORM_TYPE_ZV",
       [&] { return int64_t{T().lookhub_monitor_MonitorConstants.get_PLATFORM_TYPE_ZV(monitor)}; },
       1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.call(), c.expected) << c.what;
  // The platform type is an entry of PlatformType (which one: lk_capi_objects_test).
  lookkit_kref_lookhub_util_PlatformType type =
      T().lookhub_util_PlatformUtil.getPlatformType(platform);
  EXPECT_TRUE(T().helpers.IsInstance(type.pinned, T().lookhub_util_PlatformType._type()));
  EXPECT_EQ(T().lookhub_util_PlatformUtil.getPlatformSDKVersion(platform), nullptr);
  for (void* p : {values.pinned, strings.pinned, monitor.pinned, platform.pinned, type.pinned})
    Release(p);
}

// An error class's handle holds the table's error object: its descriptor tells the classes
// apart, its fields round-trip, and a failure record built from it reads its message.
TEST(BoundGroups, ErrorClasses) {
  auto& net = T().lookhub_exception_NetException;
  lookkit_kref_lookhub_exception_NetException error = net.NetException(404, "gone");
  EXPECT_TRUE(T().helpers.IsInstance(error.pinned, net._type()));
  // The negative check matters as much as the one above: a table that gave all error classes one
  // descriptor would pass the first and fail here.
  EXPECT_FALSE(
      T().helpers.IsInstance(error.pinned, T().lookhub_exception_StatusCodeException._type()));
  EXPECT_EQ(net.get_status_code(error), 404);
  net.set_status_code(error, 500);
  EXPECT_EQ(net.get_status_code(error), 500);
  // A handle of another error class is refused, not read.
  lookkit_kref_lookhub_exception_JsonException json =
      T().lookhub_exception_JsonException.JsonException("j");
  // Rewraps the pinned pointer as the other class's handle, which the compiler cannot object to.
  // The getter has to look at the object's real class and answers 0.
  EXPECT_EQ(net.get_status_code({json.pinned}), 0);
  lookkit_kref_lookhub_model_ExceptionResult failure =
      T().lookhub_model_ExceptionResult.ExceptionResult_3({error.pinned});
  // The failure record hands its error back under the general exception type, but the object must
  // still be recognised as the class it was made with. This is a further handle, released apart
  // from |error|.
  lookkit_kref_Exception held = T().lookhub_model_ExceptionResult.getException(failure);
  EXPECT_TRUE(T().helpers.IsInstance(held.pinned, net._type()));
  for (void* p : {error.pinned, json.pinned, failure.pinned, held.pinned})
    Release(p);
}

}  // namespace
}  // namespace lookkit_capi_test
