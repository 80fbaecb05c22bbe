// LookHub's construction checks, shared cache and task manager, the cache clears and
// deletes, and destroy; panel lists, the uniform fetch, update checks and tags through the
// loopback effect service and the curl network function.
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/hub/look_hub.h"
#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "tests/support/run_together.h"

namespace lookhub::e2e {
namespace {

using tessel::foundation::logger::Logger;
using util::EffectCacheKeyGenerator;
using Channel = LookHub::Channel;

// Keeps the error lines logged while it lives.
class ErrorLines : public tessel::foundation::logger::ILogger {
 public:
  // Answers false although the construction tests expect error lines to arrive, so error logging
  // must not depend on this switch.
  bool get_enabled() override { return false; }
  void set_enabled(bool) override {}
  void logDebug(const std::string&, const std::string&) override {}
  void logError(const std::string& tag,
                const std::string& message,
                const std::exception&) override {
    // Takes no lock itself: the two-argument form locks the mutex, which is not recursive, so
    // locking here as well would deadlock. The exception is dropped, as only messages are
    // compared.
    logError(tag, message);
  }
  void logError(const std::string&, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  std::vector<std::string> lines() {
    // Returns a copy made under the lock, so the caller can go through it while other threads keep
    // logging.
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Swaps the process-wide logger for its own lifetime. Nested instances must end in reverse order,
// which block scope gives, or an outer one would restore the wrong logger.
class ScopedErrorLines {
 public:
  // The current logger is read in the initializer list, before the body replaces it. Reading it
  // afterwards would make the destructor put ErrorLines back in place of the real one.
  ScopedErrorLines() : previous_(Logger::getLogger()), lines_(std::make_shared<ErrorLines>()) {
    Logger::setLogger(lines_);
  }
  ~ScopedErrorLines() { Logger::setLogger(previous_); }
  std::vector<std::string> lines() { return lines_->lines(); }

 private:
  std::shared_ptr<tessel::foundation::logger::ILogger> previous_;
  std::shared_ptr<ErrorLines> lines_;
};

// Keeps the debug lines logged under one tag while it is the logger.
class DebugLines : public tessel::foundation::logger::ILogger {
 public:
  explicit DebugLines(std::string tag) : tag_(std::move(tag)) {}
  bool get_enabled() override { return true; }
  void set_enabled(bool) override {}
  void logDebug(const std::string& tag, const std::string& message) override {
    // Keeps a line when its tag ends with tag_. For "NativeLookHub", 13 characters, a 15-character
    // tag is compared from position 2. The size test comes first because the unsigned subtraction
    // would wrap for a shorter tag.
    if (tag.size() < tag_.size() || tag.compare(tag.size() - tag_.size(), tag_.size(), tag_) != 0)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  void logError(const std::string&, const std::string&, const std::exception&) override {}
  void logError(const std::string&, const std::string&) override {}
  // The lines that begin with |start|.
  std::vector<std::string> starting(const std::string& start) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      if (line.rfind(start, 0) == 0)
        found.push_back(line);
    }
    return found;
  }

 private:
  // Set once and const, so logDebug may read it before taking the lock; the mutex guards only
  // lines_.
  const std::string tag_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Facade : public FacadeTest {
 protected:
  std::shared_ptr<cache::ICache> cache() { return config_->get_cache()->get(); }
  std::string panelKey(const std::string& panel) {
    // The channel is part of the key, so a list stored for one channel is not found under another.
    return EffectCacheKeyGenerator::generatePanelKey(config_->get_channel(), panel);
  }
  // The panel list e1..e3, version "7", from the network.
  Channel fetchPanel(const std::string& panel) {
    // Registers the effects and the panel again on each call, so a test needs no setup of its own.
    // The version "7" is what later checks expect to find stored and sent.
    service_.SetPanel(panel, std::string("7"), AddEffects(1, 3));
    HostEvents host;
    hub_->fetchEffectList(panel, false, host.callbacks());
    EXPECT_TRUE(host.waitOutcomes(1));
    EXPECT_EQ(host.outcome().kind, "success");
    // The cast gives null when the fetch failed or delivered something else, so callers that use
    // the list assert it first.
    return std::dynamic_pointer_cast<model::EffectChannelResponse>(host.outcome().result);
  }
  size_t listRequests() { return service_.CountRequests("/effect/api/v3/effects"); }
  size_t checkRequests() { return service_.CountRequests("/effect/api/panel/check"); }
};

TEST(LookHubConstruction, RefusesUnusableConfigurations) {
  testsupport::EffectService service;
  testsupport::TempDir dir;
  // An ordinary file, so "occupied/fx" in the last case cannot be created as a folder beneath it.
  dir.WriteFile("occupied", "a file where the folder goes");
  auto converter = std::make_shared<bridge::jsonconverter::IJsonConverter>();
  // Holds the builder and not a finished configuration, so that build() runs inside the try block
  // together with the constructor.
  struct Case {
    const char* name;
    EffectConfig::Builder builder;
    const char* log;
  } cases[] = {
      {"no host", EffectConfig::Builder().jsonConverter(converter).effectDir(dir.Path("a")),
       "Not set host !!!"},
      {"empty folder",
       EffectConfig::Builder()
           .hosts(std::string("h"))
           .jsonConverter(converter)
           .effectDir(std::string()),
       "Cache directory error"},
      {"a file where the folder goes",
       EffectConfig::Builder()
           .hosts(std::string("h"))
           .jsonConverter(converter)
           .effectDir(dir.Path("occupied/fx")),
       "Cache directory error"},
  };
  for (Case& c : cases) {
    ScopedErrorLines lines;
    try {
      LookHub hub(c.builder.build());
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const tessel::foundation::IllegalArgumentException& error) {
      EXPECT_EQ(error.getMessage(), std::optional<std::string>("EffectConfiguration Error!"))
          << c.name;
    }
    // Compares the whole list: each refusal logs exactly one error line, and that line alone tells
    // the cases apart, since the exception text is the same for all.
    EXPECT_EQ(lines.lines(), std::vector<std::string>{c.log}) << c.name;
  }
}

TEST(LookHubConstruction, PreparesFolderTaskManagerAndOneCachePerFolder) {
  testsupport::EffectService service;
  testsupport::TempDir dir;
  // The algorithm folder cannot be made (a file is there): that is not the facade's concern.
  dir.WriteFile("fx/algorithm", "file");
  auto first = MakeConfig(service, dir);
  auto second = MakeConfig(service, dir);
  auto manager =
      task::TaskManager::Builder()
          .setExecutor(std::make_shared<tessel::foundation::concurrent::executor::AsyncExecutor>())
          .build();
  // Set before construction, because the constructor has to keep a manager that is already there
  // and make one only where none is set, as for the first configuration.
  second->set_taskManager(manager);
  LookHub a(first);
  LookHub b(second);
  EXPECT_TRUE(first->get_taskManager());
  EXPECT_EQ(second->get_taskManager(), manager);
  // Asserted first, as two null caches would also compare equal on the next line.
  ASSERT_TRUE(first->get_cache()->get());
  EXPECT_EQ(first->get_cache()->get(), second->get_cache()->get());
}

// Facades built at once over one folder without caches of their own all take the one cache
// registered for the folder, so no two open caches over one journal.
TEST(LookHubConstruction, FacadesBuiltAtOnceOverOneFolderShareOneCache) {
  testsupport::EffectService service;
  testsupport::TempDir dir;
  constexpr int kFacades = 8;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    // A new folder in each round. With one folder for all, the cache would be registered after the
    // first round and the other 24 would no longer test the race.
    const std::string folder = "fx" + std::to_string(round);
    std::vector<std::shared_ptr<EffectConfig>> configs;
    std::vector<std::function<void()>> builds;
    for (int i = 0; i < kFacades; ++i) {
      configs.push_back(MakeConfig(service, dir, folder));
      // Captures the shared pointer by value, since a reference into configs would dangle once the
      // vector grows. The facade dies at the end of the closure, but the configuration keeps its
      // cache for the check below.
      builds.push_back([config = configs.back()] { LookHub hub(config); });
    }
    testsupport::RunTogether(builds);
    std::shared_ptr<cache::ICache> registered =
        cache::EffectCacheManager::getInstance().getCache(dir.Path(folder));
    ASSERT_TRUE(registered);
    for (const std::shared_ptr<EffectConfig>& config : configs)
      EXPECT_EQ(config->get_cache()->get(), registered);
  }
}

// The resource repository and the current channel's store are made once, also when several
// threads ask first at the same time; the channel starts as a response with every field at
// its default.
TEST(LookHubConstruction, RepositoryAndChannelStoreMadeOnceAndTheChannelStartsEmpty) {
  testsupport::EffectService service;
  testsupport::TempDir dir;
  auto hub = std::make_shared<LookHub>(MakeConfig(service, dir));
  // Sized before the threads start, so each thread writes only its own element and nothing is
  // reallocated. This is why the results need no lock.
  std::vector<std::shared_ptr<repository::ResourceRepository>> repositories(4);
  std::vector<std::shared_ptr<repository::EffectListStore>> stores(4);
  std::vector<std::function<void()>> asks;
  for (size_t i = 0; i < repositories.size(); ++i) {
    // The index is captured by value because the loop changes it. The vectors and the hub are
    // captured by reference and outlive the run.
    asks.push_back([&, i] {
      repositories[i] = hub->get_resourceRepository();
      stores[i] = hub->get_effectListStore();
    });
  }
  testsupport::RunTogether(asks);
  for (size_t i = 0; i < repositories.size(); ++i) {
    ASSERT_TRUE(repositories[i]);
    ASSERT_TRUE(stores[i]);
    EXPECT_EQ(repositories[i], repositories[0]);
    EXPECT_EQ(stores[i], stores[0]);
  }
  Channel initial = hub->getCurrentEffectChannel();
  ASSERT_TRUE(initial);
  // Compared as JSON text against a default-built response, which covers the serialized fields
  // without naming them one by one.
  EXPECT_EQ(model::json::encodeToString(*initial),
            model::json::encodeToString(model::EffectChannelResponse()));
  EXPECT_EQ(stores[0]->getCurrentEffectChannel(), initial);
}

TEST_F(Facade, PanelListIsStoredThenServedFromTheCacheWithoutRequests) {
  Channel fetched = fetchPanel("p");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->get_all_category_effects()->size(), 3u);
  ASSERT_EQ(listRequests(), 1u);
  const testsupport::RecordedRequest request = service_.Requests()[0];
  EXPECT_EQ(testsupport::EffectService::QueryValue(request, "panel"), std::string("p"));
  EXPECT_EQ(testsupport::EffectService::QueryValue(request, "access_key"), std::string("key"));
  EXPECT_EQ(testsupport::EffectService::QueryValue(request, "channel"), std::string("online"));
  // The keys and the version record are spelled out and not taken from the key generator, so a
  // change of the stored format shows up here.
  EXPECT_TRUE(cache()->has("effectchannelponline"));
  EXPECT_EQ(cache()->queryToValue("effect_versionp"), std::string("{\"version\":\"7\"}"));
  EXPECT_EQ(hub_->getCurrentEffectChannel(), fetched);

  HostEvents host;
  hub_->fetchEffectListFromCache("p", host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  auto cached = std::dynamic_pointer_cast<model::EffectChannelResponse>(host.outcome().result);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->get_all_category_effects()->size(), 3u);
  EXPECT_EQ(cached->get_all_category_effects()->at(1)->get_id(), "e2");
  // Still the one request of the first fetch: the second answer came from the cache alone.
  EXPECT_EQ(service_.Requests().size(), 1u);
  // A cache read replaces the current channel as well, so the hub now hands out the object just
  // delivered.
  EXPECT_EQ(hub_->getCurrentEffectChannel(), cached);
  EXPECT_TRUE(host.allOnMainLooper());
}

TEST_F(Facade, UnknownPanelFailsThroughTheEnvelope) {
  // No SetPanel came before, so the service has no list under this name. The host must get a
  // failure, not an empty success.
  HostEvents host;
  hub_->fetchEffectList("nowhere", false, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  ASSERT_EQ(host.outcome().kind, "fail");
  EXPECT_EQ(host.outcome().failure->get_errorCode(), 2004);
  EXPECT_FALSE(host.outcome().argument);
}

// The uniform fetch: the update check's answer and the cache's content decide.
TEST(UniformFetchEffectList, CheckAndCacheDecideWhereTheListComesFrom) {
  enum Check { kTrue, kFalse, kFailing };
  enum Stored { kEffects, kEmpty, kMissing };
  // Two requests are the check plus the list, one is the check alone. A cached list is used only
  // if the check did not say true and the list holds effects: "false" with an empty stored list
  // still goes to the network.
  struct Case {
    Check check;
    Stored stored;
    bool fromCache;
    size_t requests;
    // The line the cache read logs, as a pattern; empty when the cache is not read. After a
    // failed check a successful read shows the cached effects as a list.
    const char* cacheLine;
  } cases[] = {
      {kTrue, kEffects, false, 2, ""},
      {kTrue, kEmpty, false, 2, ""},
      {kTrue, kMissing, false, 2, ""},
      {kFalse, kEffects, true, 1, "on Success, panel: p"},
      {kFalse, kEmpty, false, 2, "on Success, panel: p"},
      {kFalse, kMissing, false, 2, "onFail, exception: .+"},
      {kFailing, kEffects, true, 1, R"(on Success, response: \[Effect\(.* id='c1', .*\)\])"},
      {kFailing, kEmpty, false, 2, R"(on Success, response: \[\])"},
      {kFailing, kMissing, false, 2, "onFail, exception: .+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "check " << c.check << ", stored " << c.stored);
    // A fresh service, folder and hub for each case, so request counts start at zero and nothing
    // stored by one case helps the next.
    testsupport::EffectService service;
    ASSERT_TRUE(service.Start());
    testsupport::TempDir dir;
    std::vector<std::string> network;
    for (const char* id : {"n1", "n2", "n3"}) {
      service.AddEffect(testsupport::EffectSpec{id});
      network.push_back(id);
    }
    service.AddEffect(testsupport::EffectSpec{"c1"});
    // The network list has three effects and the stored one has one, so the size of the answer
    // alone tells where it came from.
    service.SetPanel("p", std::string("8"), network);
    if (c.check == kFailing) {
      testsupport::Reply broken;
      broken.status = 500;
      service.SetReply("/effect/api/panel/check", broken);
    } else {
      service.SetCheckReply(c.check == kTrue ? "{\"status_code\":0,\"updated\":true}"
                                             : "{\"status_code\":0,\"updated\":false}");
    }
    auto config = MakeConfig(service, dir);
    auto hub = std::make_shared<NativeLookHub>(config);
    hub->setNetworkClient(&testsupport::CurlNetworkFunction);
    std::shared_ptr<cache::ICache> cache = config->get_cache()->get();
    // Without a stored version the check would answer true without asking the service, and neither
    // the check's reply nor the expected request counts would apply.
    cache->save("effect_versionp", "{\"version\":\"7\"}");
    // For kMissing nothing is saved, so the cache read fails. For kEmpty the record is saved with
    // "effects":[], so the read succeeds but brings no effects.
    if (c.stored != kMissing) {
      const std::string effects = c.stored == kEffects ? service.EffectJson("c1") : "";
      cache->save(EffectCacheKeyGenerator::generatePanelKey(config->get_channel(), "p"),
                  "{\"version\":\"7\",\"effects\":[" + effects + "]}");
    }
    auto lines = std::make_shared<DebugLines>("NativeLookHub");
    // Puts the logger back when the iteration ends, also when an ASSERT leaves the test early. Its
    // member is initialized before setLogger below, so it holds the former logger.
    struct Restore {
      std::shared_ptr<tessel::foundation::logger::ILogger> previous = Logger::getLogger();
      ~Restore() { Logger::setLogger(previous); }
    } restore;
    Logger::setLogger(lines);
    HostEvents host;
    hub->uniformFetchEffectList("p", false, host.callbacks());
    ASSERT_TRUE(host.waitOutcomes(1));
    // Lets remaining looper work finish before the log and the events are read, so a late second
    // outcome would be seen.
    FlushMainLooper();
    const std::vector<std::string> cacheLines = lines->starting("fetchEffectListFromCache ");
    if (*c.cacheLine == '\0') {
      EXPECT_TRUE(cacheLines.empty());
    } else {
      ASSERT_EQ(cacheLines.size(), 1u);
      // regex_match must cover the whole line, so text before or after the expected pattern fails
      // too.
      EXPECT_TRUE(std::regex_match(
          cacheLines[0], std::regex(std::string("fetchEffectListFromCache ") + c.cacheLine)))
          << cacheLines[0];
    }
    ASSERT_EQ(host.events().size(), 1u);
    ASSERT_EQ(host.outcome().kind, "success");
    auto answer = std::dynamic_pointer_cast<model::EffectChannelResponse>(host.outcome().result);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_all_category_effects()->size(), c.fromCache ? 1u : 3u);
    EXPECT_EQ(service.Requests().size(), c.requests);
    EXPECT_TRUE(host.allOnMainLooper());
    hub->destroy();
  }
}

class UpdateCheck : public Facade {
 protected:
  // The answer of one check of the panel "p" of the given kind.
  HostEvents::Event check(int32_t type, const std::optional<std::string>& category = {}) {
    HostEvents host;
    hub_->checkUpdate("p", category, type, &HostEvents::OnUpdated, &host, &host,
                      &HostEvents::OnUpdateFailed, &host, &host);
    EXPECT_TRUE(host.waitOutcomes(1));
    EXPECT_TRUE(host.allOnMainLooper());
    return host.outcome();
  }
  std::optional<std::string> lastQuery(const std::string& key) {
    // Reads the most recent request, so at least one must have been recorded; back() on an empty
    // list is undefined.
    return testsupport::EffectService::QueryValue(service_.Requests().back(), key);
  }
};

// With no stored version there is nothing to compare, so the answer is true at once and the
// service is not asked.
TEST_F(UpdateCheck, NeverFetchedAnswersTrueWithoutARequest) {
  const HostEvents::Event answer = check(0);
  EXPECT_EQ(answer.kind, "updated");
  EXPECT_TRUE(answer.updated);
  EXPECT_EQ(service_.Requests().size(), 0u);
}

TEST_F(UpdateCheck, AfterTheAppVersionChangesTheFirstCheckSendsNoVersion) {
  fetchPanel("p");
  // The fetch stored version "7", but this first check leaves it out. The check also records the
  // app version, so the second one finds it unchanged and sends "7".
  EXPECT_FALSE(check(0).updated);
  ASSERT_EQ(checkRequests(), 1u);
  EXPECT_EQ(lastQuery("version"), std::nullopt);
  EXPECT_EQ(lastQuery("panel"), std::string("p"));
  EXPECT_FALSE(check(0).updated);
  ASSERT_EQ(checkRequests(), 2u);
  EXPECT_EQ(lastQuery("version"), std::string("7"));
}

TEST_F(UpdateCheck, AnErrorStatusWithoutUpdatedAnswersFalse) {
  fetchPanel("p");
  service_.SetCheckReply("{\"status_code\":5,\"message\":\"x\"}");
  // An answer that carries an error status but no "updated" field counts as "no update" and
  // arrives through the success callback, not as a failure.
  const HostEvents::Event answer = check(0);
  EXPECT_EQ(answer.kind, "updated");
  EXPECT_FALSE(answer.updated);
}

TEST_F(UpdateCheck, KindsReadTheirOwnVersionRecords) {
  cache()->save(EffectCacheKeyGenerator::generatePanelInfoVersionKey(std::string("p")),
                "{\"version\":\"9\"}");
  // Stored under the key for no category, matching check(1), which names none either. The request
  // still carries "hot" as its category, while the version is read from this record.
  cache()->save(EffectCacheKeyGenerator::generateCategoryVersionKey(std::string("p"), std::nullopt),
                "{\"version\":\"4\",\"cursor\":2}");
  check(2);  // records the app version
  check(2);
  EXPECT_EQ(lastQuery("version"), std::string("9"));
  EXPECT_EQ(service_.Requests().back().path, "/effect/api/panel/check");
  check(1);
  EXPECT_EQ(service_.Requests().back().path, "/effect/api/category/check");
  EXPECT_EQ(lastQuery("category"), std::string("hot"));
  EXPECT_EQ(lastQuery("version"), std::string("4"));
  EXPECT_TRUE(check(0).updated);  // nothing under the list's own key
}

class TagDone : public listener::IUpdateTagListener {
 public:
  void onFinally() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so an onFinally that came before wait() is not
    // missed. After 60 seconds the wait gives up and returns false.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

TEST_F(Facade, TagsTellWhetherAnUpdateTimeIsNewer) {
  std::shared_ptr<LookHub> hub = hub_->get_lookHub();
  auto isUpdated = [&](const std::string& tag, const std::string& time) {
    auto answer = std::make_shared<Answer<bool>>();
    hub->isTagUpdated(tag, time, answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer->value();
  };
  auto update = [&](const std::string& tag, const std::string& time) {
    auto done = std::make_shared<TagDone>();
    hub->updateTag(tag, time, done);
    EXPECT_TRUE(done->wait());
    // Gives a second onFinally the chance to arrive before the count is checked, so exactly one
    // call is proven and not just at least one.
    FlushMainLooper();
    EXPECT_EQ(done->calls(), 1);
  };
  // The first read finds no table: the update still ends with onFinally.
  update("a", "5");
  EXPECT_TRUE(isUpdated("never", "1"));
  update("a", "5");
  update("b", "abc");
  // "a" holds 5, so 5 and 4 are not newer and 6 is. "b" holds "abc", which is no number, so even 0
  // counts as newer. "c" has no entry, and an unknown tag counts as updated.
  struct Case {
    const char* tag;
    const char* time;
    bool updated;
  } cases[] = {
      {"a", "5", false}, {"a", "4", false}, {"a", "6", true}, {"b", "0", true}, {"c", "1", true}};
  for (const Case& c : cases)
    EXPECT_EQ(isUpdated(c.tag, c.time), c.updated) << c.tag << " " << c.time;
  // All tags share one JSON entry, and a time is stored as given, even "abc". Asking about "never"
  // and "c" has added nothing.
  EXPECT_EQ(cache()->queryToValue("updatetime"), std::string("{\"a\":\"5\",\"b\":\"abc\"}"));
}

TEST_F(Facade, ClearsRemoveAPanelsEntriesAndAnEffectsKeys) {
  // The first five keys belong to panel "p", one of each kind the cache keeps for it. The last
  // belongs to "q" and must survive.
  const std::string keys[] = {
      panelKey("p"),
      EffectCacheKeyGenerator::generatePanelInfoVersionKey(std::string("p")),
      EffectCacheKeyGenerator::generateCategoryEffectKey("p", std::string("hot"), 10, 0, 0),
      EffectCacheKeyGenerator::generateCategoryVersionKey(std::string("p"), std::string("hot")),
      "effect_versionp",
      panelKey("q"),
  };
  for (const std::string& key : keys)
    ASSERT_GT(cache()->save(key, "v"), 0) << key;
  hub_->clearCache(std::string("p"));
  // Stops before the last element, the key of panel "q", which is checked on its own as still
  // present.
  for (size_t i = 0; i + 1 < std::size(keys); ++i)
    EXPECT_FALSE(cache()->has(keys[i])) << keys[i];
  EXPECT_TRUE(cache()->has(panelKey("q")));
  hub_->clearCache(std::string("a(b"));  // no valid pattern: nothing removed, nothing thrown
  hub_->clearCache(std::nullopt);
  EXPECT_TRUE(cache()->has(panelKey("q")));

  // An effect occupies two keys, its id and the id with ".zip". Deleting 42 must remove both and
  // leave 43 alone, and a null effect must change nothing.
  cache()->save("42", "folder");
  cache()->save("42.zip", "archive");
  cache()->save("43", "other");
  auto effect = std::make_shared<model::Effect>();
  effect->set_id("42");
  hub_->deleteEffect(effect);
  hub_->deleteEffect(nullptr);
  EXPECT_FALSE(cache()->has("42"));
  EXPECT_FALSE(cache()->has("42.zip"));
  EXPECT_TRUE(cache()->has("43"));
}

TEST_F(Facade, AfterDestroyARequestReports) {
  service_.SetPanel("p", std::string("1"), AddEffects(1, 1));
  hub_->destroy();
  HostEvents host;
  // The hub object is still alive here and only destroy() has run. A request made now must still
  // end in an outcome, or waitOutcomes would run into its limit.
  hub_->fetchEffectList("p", false, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  EXPECT_EQ(host.outcome().kind, "success");
}

}  // namespace
}  // namespace lookhub::e2e
