// Query strings, task ids and the disk-cache keys and patterns of the tasks, the patterns
// applied to a real key-value cache.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/model/util/request_util.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "tests/support/temp_dir.h"

namespace lookhub::util {
namespace {

using Keys = EffectCacheKeyGenerator;

// Puts the rows in the order given, which matters because the address is written in that order. A
// nullopt value stands for a parameter that is present without a value.
RequestParams Params(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> rows) {
  RequestParams params;
  for (const auto& [key, value] : rows)
    params.put(key, value);
  return params;
}

TEST(RequestUrl, WritesPresentPairsUnchanged) {
  struct Case {
    const char* name;
    RequestParams params;
    const char* url;
  } cases[] = {
      {"empty map", Params({}), "https://h/p"},
      {"all values empty", Params({{"a", ""}, {"b", std::nullopt}}), "https://h/p?"},
      {"first value empty", Params({{"a", ""}, {"b", "2"}, {"c", "3"}}), "https://h/p?b=2&c=3"},
      {"empty key", Params({{"", "1"}, {"b", "2"}}), "https://h/p?b=2"},
      {"space and ampersand", Params({{"q", "a b&c=d"}}), "https://h/p?q=a b&c=d"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NetworkUtils::buildRequestUrl(c.params, "https://h/p"), c.url) << c.name;
  // A key put again keeps its first place.
  RequestParams again = Params({{"channel", "online"}, {"aid", "1"}});
  // The value changes and the position does not, so channel still comes before aid.
  again.put("channel", std::string("beta"));
  EXPECT_EQ(NetworkUtils::buildRequestUrl(again, "h"), "h?channel=beta&aid=1");
  EXPECT_EQ(joinUrlSeparator(""), "/");
  EXPECT_EQ(joinUrlSeparator("a/"), "a/");
  EXPECT_EQ(joinUrlSeparator("a"), "a/");
  EXPECT_EQ(UriUtil::parse("x?y"), "x?y");
  EXPECT_EQ(PlatformUtil::getPlatformType(), PlatformType::PC);
  EXPECT_FALSE(PlatformUtil::getPlatformSDKVersion());
  EXPECT_FALSE(DeviceInfoFetcher::fetch(nullptr));
  EXPECT_EQ(get_TAG(), "look_hub");
}

// The value is masked only where access_key is a whole parameter name, directly after the question
// mark or an ampersand, and up to the next ampersand or the end. A longer name that ends in it,
// the same text inside another value and the same text in the path stay as they are.
TEST(RequestUrl, LogFormMasksTheAccessKeyValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/a?access_key=k1&panel=p", "https://h/a?access_key=***&panel=p"},
      {"https://h/a?panel=p&access_key=k1&aid=2", "https://h/a?panel=p&access_key=***&aid=2"},
      {"https://h/a?panel=p&access_key=k1", "https://h/a?panel=p&access_key=***"},
      {"https://h/a?my_access_key=k1&panel=p", "https://h/a?my_access_key=k1&panel=p"},
      {"https://h/a?panel=access_key=k1", "https://h/a?panel=access_key=k1"},
      {"https://h/access_key=k1", "https://h/access_key=k1"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases)
    EXPECT_EQ(NetworkUtils::maskForLog(url), shown) << url;
}

TEST(TaskUtil, IdsAreUniqueAcrossThreads) {
  // Each thread fills its own vector, so the test needs no lock and any clash comes from the id
  // generator. The outer vector has its full size from the start, so the references stay valid.
  std::vector<std::vector<std::string>> ids(4);
  std::vector<std::thread> threads;
  for (auto& mine : ids) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 1000; ++i)
        mine.push_back(TaskUtil::getInstance().generateTaskId());
    });
  }
  for (auto& t : threads)
    t.join();
  std::set<std::string> all;
  for (const auto& mine : ids)
    all.insert(mine.begin(), mine.end());
  // A set drops duplicates, so four threads with 1000 ids each leave 4000 only if no two are
  // equal.
  EXPECT_EQ(all.size(), 4000u);
  const std::string next = TaskUtil::getInstance().generateTaskId();
  EXPECT_EQ(all.count(next), 0u);
  // Ids read as decimal numbers. At least 4000 were handed out before this one, and other code in
  // the process may have taken more, so the check is a lower bound.
  EXPECT_GE(std::stoll(next), 4001);
}

// With the flag true, the category and both numbers join the panel name without separators:
// "faces", "trending", 0 and 20 give "facestrending020". With it false they are dropped, so
// different pages share a key. Category page keys put underscores between their numbers instead. A
// missing text is written as "null".
TEST(CacheKeys, WorkedExampleAndEdges) {
  const std::pair<std::string, const char*> cases[] = {
      {Keys::generatePanelKey("beta", "faces"), "effectchannelfacesbeta"},
      {Keys::generatePanelPattern("faces"), "effectchannelfaces(.*)"},
      {Keys::generatePanelInfoKey("beta", "faces", true, "trending", 0, 20),
       "facestrending020\\effectchannelbeta"},
      {Keys::generatePanelInfoKey("beta", "faces", false, "trending", 0, 20),
       "faces\\effectchannelbeta"},
      {Keys::generatePanelInfoKey("beta", "faces", false, std::nullopt, 9, -9),
       "faces\\effectchannelbeta"},
      {Keys::generatePanelInfoKey("beta", "faces", true, std::nullopt, 1, 2),
       "facesnull12\\effectchannelbeta"},
      {Keys::generatePanelInfoVersionKey("faces"), "faces\\effect_version"},
      {Keys::generatePanelInfoVersionPattern("faces"), "faces\\effect_version(.*)"},
      {Keys::generateCategoryEffectKey("faces", "trending", 20, 0, 3),
       "faces\\effectchanneltrending20_0_3"},
      {Keys::generateCategoryEffectKey("faces", "trending", -1, 0, 3),
       "faces\\effectchanneltrending-1_0_3"},
      {Keys::generateCategoryCachePattern("faces"), "faces\\effectchannel(.*)"},
      {Keys::generateCategoryVersionKey("faces", "trending"), "faces\\category_versiontrending"},
      {Keys::generateCategoryVersionPattern("faces"), "faces\\category_version(.*)"},
      {Keys::generateHotStickerKey(), "effectgalleryhot"},
      {Keys::generatePanelKey(std::nullopt, std::nullopt), "effectchannelnullnull"},
      {Keys::generatePanelPattern(std::nullopt), "effectchannelnull(.*)"},
  };
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(key, expected);
}

// Saves the keys in a new cache, applies the four patterns of one panel and returns what is left.
// The cache is declared after the folder, so it is destroyed before the folder is.
std::vector<std::string> LeftAfterClearing(const std::string& panel,
                                           const std::vector<std::string>& keys) {
  testsupport::TempDir dir;
  lookhub::cache::DiskLruCacheImpl cache(dir.Path("fx"), 0, 1, 1 << 20);
  for (const std::string& key : keys)
    cache.save(key, "v");
  for (const std::string& pattern :
       {Keys::generatePanelPattern(panel), Keys::generateCategoryCachePattern(panel),
        Keys::generatePanelInfoVersionPattern(panel), Keys::generateCategoryVersionPattern(panel)})
    cache.removePattern(pattern);
  // These are the names the cache keeps, in which a backslash has become an underscore:
  // "facest00\effectchannelbeta" comes back as "facest00_effectchannelbeta".
  return cache.get_diskLruCache()->get_lruEntryKeys();
}

// The key with a category survives because "t00" stands between the panel name and
// "effectchannel", where the category pattern expects them side by side. The two left over are
// compared in the order they were saved.
TEST(CacheKeys, PanelPatternsClearThePanelsEntries) {
  // The category page and the description without category go; the description with a
  // category does not match any pattern, nor does another panel's entry.
  EXPECT_EQ(
      LeftAfterClearing("faces", {Keys::generatePanelKey("beta", "faces"),
                                  Keys::generateCategoryEffectKey("faces", "trending", 20, 0, 3),
                                  Keys::generatePanelInfoKey("beta", "faces", false, "t", 0, 0),
                                  Keys::generatePanelInfoKey("beta", "faces", true, "t", 0, 0),
                                  Keys::generatePanelInfoVersionKey("faces"),
                                  Keys::generateCategoryVersionKey("faces", "t"),
                                  Keys::generatePanelKey("beta", "hands")}),
      (std::vector<std::string>{"facest00_effectchannelbeta", "effectchannelhandsbeta"}));
  // A panel that is no valid expression removes nothing and throws nothing.
  EXPECT_EQ(LeftAfterClearing("a(b", {"effectchannela_bbeta", "x"}),
            (std::vector<std::string>{"effectchannela_bbeta", "x"}));
}

}  // namespace
}  // namespace lookhub::util
