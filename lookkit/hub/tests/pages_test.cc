// Panel info and category pages over the loopback effect service: the query and its
// defaults, the cache keys, the "/v2" paths with addresses built from url_prefix, cache round
// trips, stored text that does not read, the uniform forms and the update checks that read
// the versions stored here.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"

namespace lookhub::e2e {
namespace {

using testsupport::Envelope;
using testsupport::Reply;
using util::EffectCacheKeyGenerator;
using PanelInfo = LookHub::PanelInfo;
using CategoryPage = LookHub::CategoryPage;

// Replies are registered and requests counted under these exact paths, so a test of the JSON
// strategy has to append "/v2" itself for both.
constexpr char kPanelInfoPath[] = "/effect/api/panel/info";
constexpr char kCategoryPath[] = "/effect/api/category/effects";

// The tests follow one route: a body helper builds the JSON, serve() registers it, panelInfo() or
// page() runs a fetch to its end, and then the test reads the answer, the recorded requests and
// the cache. service_, config_, hub_ and dir_ come from FacadeTest; rebuild() replaces config_ and
// hub_ but leaves service_ and its replies in place.
class Pages : public FacadeTest {
 protected:
  // Reads config_ on each call, so after rebuild() it gives the cache of the new configuration. A
  // pointer kept from before rebuild() would still refer to the old one.
  std::shared_ptr<cache::ICache> cache() { return config_->get_cache()->get(); }
  std::shared_ptr<LookHub> hub() { return hub_->get_lookHub(); }

  // A category model of effect e1 with its own version, cursor and sorting position.
  std::string categoryJson(const std::string& version, int cursor, int sorting) {
    // version goes out as a JSON string, cursor and sorting_position as bare numbers. The tests
    // that use this body call AddEffects(1, 1) before building it, because the effect's JSON comes
    // from the service's e1.
    return "{\"category_key\":\"c\",\"version\":\"" + version +
           "\",\"has_more\":true,\"cursor\":" + std::to_string(cursor) +
           ",\"sorting_position\":" + std::to_string(sorting) + ",\"effects\":[" +
           service_.EffectJson("e1") + "],\"collection\":[],\"bind_effects\":[]}";
  }
  std::string panelInfoBody(const std::string& version) {
    // The panel's version and the category's version "3" are kept different on purpose of the
    // checks: with panelInfoBody("5"), a version record or update check that picked the inner
    // value would show 3 instead of 5. Two prefixes let the JSON strategy test see both the number
    // and the order of the built addresses.
    return Envelope("{\"version\":\"" + version +
                    "\",\"category_effects\":" + categoryJson("3", 4, 2) +
                    ",\"url_prefix\":[\"http://cdn/a/\",\"http://cdn/b/\"]}");
  }
  std::string pageBody(const std::string& version, int cursor, int sorting) {
    // Here the version sits only inside category_effects, with no outer one beside it. The single
    // prefix means one address per file, against two from panelInfoBody().
    return Envelope("{\"category_effects\":" + categoryJson(version, cursor, sorting) +
                    ",\"url_prefix\":[\"http://cdn/a/\"]}");
  }
  void serve(const std::string& path, const std::string& body) {
    // A later call for the same path takes the place of the earlier reply; the two-page test
    // relies on this to answer cursor 0 first and cursor 10 second.
    Reply reply;
    reply.body = body;
    service_.SetReply(path, reply);
  }

  // T is named by the caller and Call is deduced. The call gets the listener, and ask() returns
  // only after the wait for the outcome, so tests can read the answer and the recorded requests
  // straight away.
  template <typename T, typename Call>
  std::shared_ptr<Answer<T>> ask(Call call) {
    auto answer = std::make_shared<Answer<T>>();
    call(answer);
    // The wait has to come before the thread is read, since the thread is known only once the
    // outcome has arrived. EXPECT is used because the ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
  std::shared_ptr<Answer<PanelInfo>> panelInfo(
      bool fromCache,
      bool withCategory,
      const std::optional<std::string>& category,
      int count,
      int cursor,
      std::shared_ptr<LookHub::StringMap> extra = nullptr) {
    // Capturing by reference is fine here: ask() runs the lambda before it returns, while the
    // arguments are still alive.
    return ask<PanelInfo>([&](auto answer) {
      // The cache form takes no extra parameters, so extra has no effect when fromCache is true.
      if (fromCache)
        hub()->fetchPanelInfoFromCache("p", withCategory, category, count, cursor, answer);
      else
        hub()->fetchPanelInfo("p", withCategory, category, count, cursor, extra, answer);
    });
  }
  // Count 10 and sorting position 1 are fixed here, so a test that builds the matching cache key
  // must pass the same two numbers, as in generateCategoryEffectKey("p", category, 10, cursor, 1).
  std::shared_ptr<Answer<CategoryPage>> page(bool fromCache,
                                             const std::optional<std::string>& category,
                                             int cursor,
                                             std::shared_ptr<LookHub::StringMap> extra = nullptr) {
    return ask<CategoryPage>([&](auto answer) {
      if (fromCache)
        hub()->fetchCategoryEffectFromCache("p", category, 10, cursor, 1, std::nullopt, answer);
      else
        hub()->fetchCategoryEffect("p", category, 10, cursor, 1, std::nullopt, extra, answer);
    });
  }
  // Replaces the facade with one over a configuration of this strategy and test status.
  void rebuild(int32_t strategy, const std::optional<std::string>& testStatus) {
    // The old facade is shut down before its configuration is replaced. Tests call this before
    // their first fetch, and must take paths and cache entries from config_ afterwards, because
    // the effect folder is now "fx2".
    hub_->destroy();
    // One attempt per request keeps the request counts exact: a failed fetch cannot add a second
    // entry to the service's list.
    config_ = EffectConfig::Builder()
                  .hosts(service_.Host())
                  .jsonConverter(std::make_shared<bridge::jsonconverter::IJsonConverter>())
                  .effectDir(dir_.Path("fx2"))
                  .channel(std::string("online"))
                  .appVersion(std::string("1.0"))
                  .requestStrategy(strategy)
                  .testStatus(testStatus)
                  .retryCount(1)
                  .build();
    hub_ = std::make_shared<NativeLookHub>(config_);
    hub_->setNetworkClient(&testsupport::CurlNetworkFunction);
  }
  // The version the second update check of a kind sends (the first after a new app version
  // sends none).
  std::optional<std::string> checkedVersion(bool category) {
    // Both rounds are needed: the version is read from the second, and a single round could return
    // nothing even with a version stored. Calling this adds two requests, so request counts taken
    // earlier no longer hold.
    for (int round = 0; round < 2; ++round) {
      ask<bool>([&](auto answer) {
        if (category)
          hub()->checkCategoryIsUpdate(std::string("p"), std::nullopt, nullptr, answer);
        else
          hub()->checkPanelIsUpdate(std::string("p"), nullptr, answer);
      });
    }
    // ask() has waited for both checks, so the last recorded request is the second one. The result
    // is empty if that request carried no version.
    return testsupport::EffectService::QueryValue(service_.Requests().back(), "version");
  }
  std::string lastQuery() { return service_.Requests().back().query; }
  // The query from the first key the request's own parameters start with.
  std::string ownQuery(const std::string& first) {
    // Cuts off the common parameters that come before the request's own. For
    // "a=1&panel=p&cursor=0" and first "panel" the result is "panel=p&cursor=0". The search is on
    // plain text, so no earlier key may end in the same word. An absent key gives an empty string,
    // which then fails the comparison.
    const std::string query = lastQuery();
    const size_t at = query.find(first + "=");
    return at == std::string::npos ? std::string() : query.substr(at);
  }
};

TEST_F(Pages, PanelInfoQueryDefaultsAndCacheKeys) {
  AddEffects(1, 1);
  serve(kPanelInfoPath, panelInfoBody("5"));
  // "count" collides with the page argument 10, and "zz" is new, so one request shows both
  // replacing and appending.
  auto extra =
      std::make_shared<LookHub::StringMap>(LookHub::StringMap{{"count", "99"}, {"zz", "extra"}});
  // The argument order is count 10, then cursor 20, while the key generator below takes cursor
  // first and count second.
  auto answer = panelInfo(false, true, std::nullopt, 10, 20, extra);
  ASSERT_TRUE(answer->succeeded());
  EXPECT_EQ(service_.Requests().back().path, kPanelInfoPath);
  // An extra parameter replaces one of the same key in its place; new ones come last.
  EXPECT_EQ(ownQuery("panel"),
            "panel=p&has_category_effects=true&category=default&cursor=20&count=99&zz=extra");
  // The key holds the absent category as "null"; the effect's local fields are filled.
  const std::string key = EffectCacheKeyGenerator::generatePanelInfoKey(config_->get_channel(), "p",
                                                                        true, std::nullopt, 20, 10);
  // The piece is "p", "null", 20 and 10 joined without separators. The key keeps the count
  // argument 10 although the request sent 99, so extra parameters do not change where the page is
  // stored.
  EXPECT_NE(key.find("pnull2010"), std::string::npos) << key;
  EXPECT_TRUE(cache()->has(key));
  // The version record has a key of its own made from the panel alone, and holds the panel's 5
  // rather than the category's 3. The update check below sends this value.
  EXPECT_EQ(
      cache()->queryToValue(EffectCacheKeyGenerator::generatePanelInfoVersionKey(std::string("p"))),
      std::string("{\"version\":\"5\"}"));
  auto effect = answer->value()->get_category_effects()->get_category_effects()->at(0);
  EXPECT_EQ(effect->get_unzipPath(), config_->get_effectDir() + "/e1");
  EXPECT_EQ(effect->get_panel(), "p");
  EXPECT_EQ(checkedVersion(false), std::string("5"));

  // Without the flag: no category parameters, and one key whatever the page arguments.
  panelInfo(false, false, std::string("c"), 3, 4);
  // ownQuery() runs to the end of the query, so equality also proves that category, cursor and
  // count were left out although "c", 3 and 4 were passed.
  EXPECT_EQ(ownQuery("panel"), "panel=p");
  EXPECT_TRUE(cache()->has(EffectCacheKeyGenerator::generatePanelInfoKey(
      config_->get_channel(), "p", false, std::nullopt, 0, 0)));

  // The cache round trip: the stored model, without a request.
  const size_t requests = service_.Requests().size();
  // Uses the arguments of the first fetch; the fetch without the flag went to another key and has
  // not replaced this entry.
  auto cached = panelInfo(true, true, std::nullopt, 10, 20);
  ASSERT_TRUE(cached->succeeded());
  EXPECT_EQ(cached->value()->get_version(), "5");
  EXPECT_EQ(cached->value()->get_category_effects()->get_category_effects()->at(0)->get_id(), "e1");
  EXPECT_EQ(service_.Requests().size(), requests);
  // Another page was never stored.
  auto missing = panelInfo(true, true, std::nullopt, 10, 21);
  EXPECT_FALSE(missing->succeeded());
  // A missing entry gives the same code as stored text that cannot be read, so callers cannot tell
  // the two apart by the code.
  EXPECT_EQ(missing->failure()->get_errorCode(), 10004);
}

TEST_F(Pages, CategoryQueryDefaultsAndTwoPagesUnderTwoKeys) {
  AddEffects(1, 1);
  serve(kCategoryPath, pageBody("8", 0, 1));
  // "version" is a parameter the request fills by itself, so this shows that an extra value wins
  // over the default.
  auto extra = std::make_shared<LookHub::StringMap>(LookHub::StringMap{{"version", "v9"}});
  // Strategy 0 keeps the plain path without "/v2". The reply set above survives, because only the
  // facade and its configuration are replaced.
  rebuild(0, std::string("ts"));
  ASSERT_TRUE(page(false, std::nullopt, 0, extra)->succeeded());
  EXPECT_EQ(service_.Requests().back().path, kCategoryPath);
  // The null category is sent as "hot", v9 stands where the default version would, and the test
  // status from the configuration comes last.
  EXPECT_EQ(ownQuery("panel"),
            "panel=p&category=hot&cursor=0&count=10&sorting_position=1&version=v9&test_status=ts");
  serve(kCategoryPath, pageBody("8", 10, 6));
  ASSERT_TRUE(page(false, std::nullopt, 10)->succeeded());
  // Without the extra parameter the fetch sends version 0, even though the first page has already
  // stored version 8; the stored version is used by the update check, not by this fetch.
  EXPECT_NE(ownQuery("panel").find("version=0"), std::string::npos);
  // Both pages must still be there: reading cursor 10 may not replace cursor 0. The keys take the
  // category as passed, null, and not the "hot" that was sent.
  for (int cursor : {0, 10})
    EXPECT_TRUE(cache()->has(
        EffectCacheKeyGenerator::generateCategoryEffectKey("p", std::nullopt, 10, cursor, 1)));
  // The version record is the page read last, under the "null" category.
  EXPECT_EQ(cache()->queryToValue(EffectCacheKeyGenerator::generateCategoryVersionKey(
                std::string("p"), std::nullopt)),
            std::string("{\"version\":\"8\",\"cursor\":10,\"sorting_position\":6}"));
  EXPECT_EQ(checkedVersion(true), std::string("8"));
  EXPECT_EQ(service_.Requests().back().path, "/effect/api/category/check");
}

TEST_F(Pages, JsonStrategyUsesV2PathsAndStoresAddressesFromThePrefixes) {
  rebuild(EffectConfig::STRATEGY_OPTIMIZE_JSON, std::nullopt);
  AddEffects(1, 1);
  // Replies are set only under the "/v2" paths, so a fetch that went to the plain path would not
  // get these bodies.
  serve(std::string(kPanelInfoPath) + "/v2", panelInfoBody("5"));
  serve(std::string(kCategoryPath) + "/v2", pageBody("8", 0, 1));
  auto info = panelInfo(false, true, std::string("c"), 1, 0);
  ASSERT_TRUE(info->succeeded());
  auto effect = info->value()->get_category_effects()->get_category_effects()->at(0);
  const std::string md5 = *effect->get_file_url()->get_uri();
  EXPECT_EQ(*effect->get_file_url()->get_url_list(),
            (std::vector<std::string>{"http://cdn/a/" + md5, "http://cdn/b/" + md5}));
  // The cached read has to give the same addresses, so a caller can use a cached model without
  // knowing the prefixes.
  auto cachedInfo = panelInfo(true, true, std::string("c"), 1, 0);
  ASSERT_TRUE(cachedInfo->succeeded());
  EXPECT_EQ(*cachedInfo->value()
                 ->get_category_effects()
                 ->get_category_effects()
                 ->at(0)
                 ->get_file_url()
                 ->get_url_list(),
            (std::vector<std::string>{"http://cdn/a/" + md5, "http://cdn/b/" + md5}));

  ASSERT_TRUE(page(false, std::string("c"), 0)->succeeded());
  EXPECT_EQ(service_.Requests().back().path, std::string(kCategoryPath) + "/v2");
  auto cachedPage = page(true, std::string("c"), 0);
  ASSERT_TRUE(cachedPage->succeeded());
  // The page carries the same effect e1, so md5 from the panel info fits here too; one prefix
  // gives one address.
  EXPECT_EQ(*cachedPage->value()
                 ->get_category_effects()
                 ->get_category_effects()
                 ->at(0)
                 ->get_file_url()
                 ->get_url_list(),
            std::vector<std::string>{"http://cdn/a/" + md5});
  // One request per path covers a network fetch and a cache read, so the cache reads made none.
  EXPECT_EQ(service_.CountRequests(std::string(kPanelInfoPath) + "/v2"), 1u);
  EXPECT_EQ(service_.CountRequests(std::string(kCategoryPath) + "/v2"), 1u);
}

TEST_F(Pages, UnreadableStoredTextFailsWith10004UntilANetworkRead) {
  AddEffects(1, 1);
  // These keys must match what panelInfo(true, false, std::nullopt, 0, 0) and page(true, "c", 0)
  // look up; otherwise the reads below would fail as plain misses and prove nothing about
  // unreadable text.
  const std::string infoKey = EffectCacheKeyGenerator::generatePanelInfoKey(
      config_->get_channel(), "p", false, std::nullopt, 0, 0);
  const std::string pageKey =
      EffectCacheKeyGenerator::generateCategoryEffectKey("p", std::string("c"), 10, 0, 1);
  cache()->save(infoKey, "not json {");
  cache()->save(pageKey, "not json {");
  // The second round shows that a failed read leaves the outcome of the next one unchanged.
  for (int round = 0; round < 2; ++round) {
    auto info = panelInfo(true, false, std::nullopt, 0, 0);
    EXPECT_FALSE(info->succeeded());
    EXPECT_EQ(info->failure()->get_errorCode(), 10004);
    EXPECT_FALSE(info->value());
    auto stored = page(true, std::string("c"), 0);
    EXPECT_EQ(stored->failure()->get_errorCode(), 10004);
  }
  EXPECT_TRUE(cache()->has(infoKey));  // the entry is kept
  // A stored page without its category_effects does not pass the check either.
  cache()->save(pageKey, Envelope("{\"url_prefix\":[]}"));
  EXPECT_EQ(page(true, std::string("c"), 0)->failure()->get_errorCode(), 10004);

  serve(kPanelInfoPath, panelInfoBody("5"));
  serve(kCategoryPath, pageBody("8", 0, 1));
  // A successful fetch overwrites the bad entry under the same key, which is why the cache reads
  // that follow succeed.
  ASSERT_TRUE(panelInfo(false, false, std::nullopt, 0, 0)->succeeded());
  ASSERT_TRUE(page(false, std::string("c"), 0)->succeeded());
  EXPECT_TRUE(panelInfo(true, false, std::nullopt, 0, 0)->succeeded());
  EXPECT_TRUE(page(true, std::string("c"), 0)->succeeded());
  // Only the two fetches reached the service; neither the failed nor the successful cache reads
  // fell back to the network.
  EXPECT_EQ(service_.Requests().size(), 2u);
}

TEST_F(Pages, NetworkFailuresReachTheCaller) {
  Reply broken;
  // The status_code in the body, not an HTTP status, becomes the failure's code.
  broken.body = "{\"status_code\":2004,\"message\":\"no panel\"}";
  service_.SetReply(kPanelInfoPath, broken);
  auto info = panelInfo(false, false, std::nullopt, 0, 0);
  EXPECT_FALSE(info->succeeded());
  EXPECT_EQ(info->failure()->get_errorCode(), 2004);
  // An answer without the page's category_effects fails the check: 10002 with its message.
  Reply hollow;
  // Status 0 alone does not make a success: the data must also hold the page.
  hollow.body = "{\"status_code\":0,\"message\":\"empty\",\"data\":{}}";
  service_.SetReply(kCategoryPath, hollow);
  auto stored = page(false, std::string("c"), 0);
  EXPECT_FALSE(stored->succeeded());
  EXPECT_EQ(stored->failure()->get_errorCode(), 10002);
  EXPECT_EQ(stored->failure()->get_msg(), std::string("empty"));
  // A failed page must leave no version record; with one, a later update check would send a
  // version for a page that was never stored.
  EXPECT_FALSE(cache()->has(
      EffectCacheKeyGenerator::generateCategoryVersionKey(std::string("p"), std::string("c"))));
}

// The uniform forms: the update check and the cache decide; a cached model is delivered
// without an emptiness test; a null category is "hot" for the check and the fetches.
TEST_F(Pages, UniformFormsServeTheCacheWhenUnchangedAndCheckHotForANullCategory) {
  AddEffects(1, 1);
  // Stored: a panel info without effects, and the "hot" page.
  cache()->save(EffectCacheKeyGenerator::generatePanelInfoKey(config_->get_channel(), "p", false,
                                                              std::nullopt, 0, 0),
                Envelope("{\"version\":\"5\"}"));
  // The uniform form turns a null category into "hot" before it looks in the cache, so the page
  // must lie under "hot". The plain fetch stores a null category under "null" instead, and such an
  // entry would not be found here.
  cache()->save(
      EffectCacheKeyGenerator::generateCategoryEffectKey("p", std::string("hot"), 10, 0, 1),
      pageBody("8", 0, 1));
  // The version records are what the second round's checks send: 5 for the panel and 8 for the
  // category.
  cache()->save(EffectCacheKeyGenerator::generatePanelInfoVersionKey(std::string("p")),
                "{\"version\":\"5\"}");
  cache()->save(
      EffectCacheKeyGenerator::generateCategoryVersionKey(std::string("p"), std::string("hot")),
      "{\"version\":\"8\",\"cursor\":0,\"sorting_position\":1}");
  service_.SetCheckReply("{\"status_code\":0,\"updated\":false}");
  // The first check after a new app version sends no version; the second sends the stored one.
  for (int round = 0; round < 2; ++round) {
    // A fresh recorder per round keeps the event count of 1 below free of the earlier round's
    // outcome.
    HostEvents host;
    hub_->uniformFetchPanelInfo("p", false, std::nullopt, 0, 0, host.callbacks());
    ASSERT_TRUE(host.waitOutcomes(1));
    HostEvents pageHost;
    hub_->uniformFetchCategoryEffect("p", std::nullopt, 10, 0, 1, std::nullopt,
                                     pageHost.callbacks());
    ASSERT_TRUE(pageHost.waitOutcomes(1));
    // Lets callbacks still queued on the main looper run first, so a second delivery would show up
    // in the event count.
    FlushMainLooper();
    if (round == 0)
      continue;
    ASSERT_EQ(host.events().size(), 1u);
    ASSERT_EQ(host.outcome().kind, "success");
    auto info = std::dynamic_pointer_cast<model::PanelInfoModel>(host.outcome().result);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->get_category_effects());  // delivered although it has no effects
    ASSERT_EQ(pageHost.outcome().kind, "success");
    EXPECT_TRUE(pageHost.allOnMainLooper());
  }
  EXPECT_EQ(service_.CountRequests(kPanelInfoPath), 0u);
  EXPECT_EQ(service_.CountRequests(kCategoryPath), 0u);
  ASSERT_EQ(service_.CountRequests("/effect/api/panel/check"), 2u);
  ASSERT_EQ(service_.CountRequests("/effect/api/category/check"), 2u);
  const std::vector<testsupport::RecordedRequest> requests = service_.Requests();
  // The four checks are recorded as two per round, and these are the last two, indexes 2 and 3.
  // Each round waits for its outcomes, so nothing from the first round can come after them.
  for (size_t i = requests.size() - 2; i < requests.size(); ++i) {
    const testsupport::RecordedRequest& request = requests[i];
    if (request.path == "/effect/api/panel/check") {
      EXPECT_EQ(testsupport::EffectService::QueryValue(request, "version"), std::string("5"));
    }
    if (request.path == "/effect/api/category/check") {
      EXPECT_EQ(testsupport::EffectService::QueryValue(request, "category"), std::string("hot"));
      EXPECT_EQ(testsupport::EffectService::QueryValue(request, "version"), std::string("8"));
    }
  }

  // Updated: the network, through the plain fetch, with the category as "hot".
  service_.SetCheckReply("{\"status_code\":0,\"updated\":true}");
  serve(kCategoryPath, pageBody("9", 0, 1));
  HostEvents pageHost;
  hub_->uniformFetchCategoryEffect("p", std::nullopt, 10, 0, 1, std::nullopt, pageHost.callbacks());
  ASSERT_TRUE(pageHost.waitOutcomes(1));
  ASSERT_EQ(pageHost.outcome().kind, "success");
  // The count was 0 before the check reported an update, so this one request comes from the last
  // call.
  ASSERT_EQ(service_.CountRequests(kCategoryPath), 1u);
  EXPECT_EQ(testsupport::EffectService::QueryValue(service_.Requests().back(), "category"),
            std::string("hot"));
  // A cache miss after an unchanged answer falls through to the network.
  service_.SetCheckReply("{\"status_code\":0,\"updated\":false}");
  serve(kPanelInfoPath, panelInfoBody("6"));
  HostEvents host;
  // Only a panel info without category effects was stored, so the key for category "c", cursor 0
  // and count 5 is a miss.
  hub_->uniformFetchPanelInfo("p", true, std::string("c"), 5, 0, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  ASSERT_EQ(host.outcome().kind, "success");
  EXPECT_EQ(service_.CountRequests(kPanelInfoPath), 1u);
}

}  // namespace
}  // namespace lookhub::e2e
