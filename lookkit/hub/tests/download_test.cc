// Effect downloads through the facade, the loopback effect service and the curl network
// function: progress, merged requests, failures, lists, and the downloaded-list query.
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/hub/look_hub.h"
#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/effect_download_manager.h"
#include "lookkit/task/download_effect_task.h"

namespace lookhub::e2e {
namespace {

using Channel = LookHub::Channel;

// The hub gets raw HostEvents pointers as callback contexts, so the fixture owns the hosts made by
// fetch() and keeps them until the test object goes. Tests that use a local HostEvents have to
// wait for its outcome before the object leaves scope.
class Downloads : public FacadeTest {
 protected:
  std::shared_ptr<cache::ICache> cache() { return config_->get_cache()->get(); }
  // The effect as the service describes it.
  std::shared_ptr<model::Effect> record(const std::string& id) {
    // Each call decodes the service's JSON anew, so two calls with one id give two objects with
    // equal content. Tests that ask twice for one effect therefore can't pass through object
    // identity.
    return model::json::decodeFromString<model::Effect>(service_.EffectJson(id));
  }
  // One fetchEffect through the host callbacks, waited for.
  HostEvents& fetch(std::shared_ptr<model::Effect> effect) {
    // Held through unique_ptr so that the returned reference stays valid when a later fetch()
    // makes the vector grow and move its elements.
    hosts_.push_back(std::make_unique<HostEvents>());
    HostEvents& host = *hosts_.back();
    hub_->fetchEffect(std::move(effect), &HostEvents::OnSuccess, &host, &host,
                      &HostEvents::OnProgress, &host, &HostEvents::OnFailure, &host, &host);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a reference.
    EXPECT_TRUE(host.waitOutcomes(1));
    // Runs what is already queued on the main looper, so that a second outcome arriving just
    // behind the first is counted below.
    FlushMainLooper();
    // Progress reports are events too, so the difference is the number of outcomes: five events of
    // which four are progress leave one. A fetch that reports both success and failure would give
    // two.
    EXPECT_EQ(host.events().size() - host.progress().size(), 1u);
    EXPECT_TRUE(host.allOnMainLooper());
    return host;
  }
  size_t requestsOf(const std::string& path) { return service_.CountRequests(path); }
  std::vector<std::unique_ptr<HostEvents>> hosts_;
  size_t fileRequests() {
    size_t count = 0;
    // With start position 0, rfind can match only at the beginning of the path, so "/files/e1.zip"
    // counts and "/effect/api/v3/effects" does not.
    for (const testsupport::RecordedRequest& request : service_.Requests())
      count += request.path.rfind("/files/", 0) == 0 ? 1 : 0;
    return count;
  }
};

// The id would become part of a local path. The download has to be refused before the network or
// the disk is touched, and the refusal still reaches the host as an ordinary failure on the main
// looper.
TEST_F(Downloads, AnIdThatIsNoPlainNameFailsBeforeAnyRequest) {
  testsupport::EffectSpec spec;
  spec.id = "../x";
  service_.AddEffect(spec);
  HostEvents host;
  hub_->fetchEffect(record("../x"), &HostEvents::OnSuccess, &host, &host, &HostEvents::OnProgress,
                    &host, &HostEvents::OnFailure, &host, &host);
  ASSERT_TRUE(host.waitOutcomes(1));
  ASSERT_EQ(host.outcome().kind, "fail");
  EXPECT_EQ(host.outcome().failure->get_errorCode(), ErrorConstants::CODE_INVALID_EFFECT_ID);
  EXPECT_EQ(service_.Requests().size(), 0u);
  // Effects are unpacked under "fx", so "fx/../x" is "x" beside that folder. These are the places
  // where the content and the archive would land if the id were used as it is.
  EXPECT_TRUE(testsupport::ReadFile(dir_.Path("x")).empty());
  EXPECT_TRUE(testsupport::ReadFile(dir_.Path("x.zip")).empty());
  EXPECT_TRUE(host.allOnMainLooper());
}

TEST_F(Downloads, DownloadedListKeepsOnlyTheEffectsInTheCache) {
  // Three effects are listed, both flat and in the category "all", but only e2 is downloaded
  // afterwards. The query must cut both lists down to that one.
  service_.SetPanel("p", std::string("1"), AddEffects(1, 3), {{"all", {"e1", "e2", "e3"}}});
  HostEvents host;
  hub_->fetchEffectList("p", false, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  ASSERT_EQ(fetch(record("e2")).outcome().kind, "success");
  auto answer = std::make_shared<Answer<Channel>>();
  // Asked through the inner LookHub with a typed listener, not through the C-style host callbacks,
  // so the answer is read from the listener and its thread is checked separately.
  hub_->get_lookHub()->fetchDownloadedEffectList(std::string("p"), answer);
  ASSERT_TRUE(answer->wait());
  ASSERT_TRUE(answer->succeeded());
  const Channel downloaded = answer->value();
  ASSERT_EQ(downloaded->get_all_category_effects()->size(), 1u);
  EXPECT_EQ(downloaded->get_all_category_effects()->at(0)->get_id(), "e2");
  ASSERT_EQ(downloaded->get_category_responses()->size(), 1u);
  const auto& total = downloaded->get_category_responses()->at(0)->get_total_effects();
  ASSERT_EQ(total->size(), 1u);
  EXPECT_EQ(total->at(0)->get_id(), "e2");
  EXPECT_EQ(answer->thread(), MainLooperThread());

  // A panel whose list was never fetched ends in a failure with the cache error code, not in a
  // success with an empty list.
  auto never = std::make_shared<Answer<Channel>>();
  hub_->get_lookHub()->fetchDownloadedEffectList(std::string("never"), never);
  ASSERT_TRUE(never->wait());
  EXPECT_EQ(never->failure()->get_errorCode(), ErrorConstants::CODE_INVALID_EFFECT_CACHE);
}

TEST_F(Downloads, OneEffectReportsProgressAndIsUnpacked) {
  AddEffects(1, 1);
  auto effect = record("e1");
  // The same object is asked before and after the download, so the change from false to true comes
  // from the download alone.
  EXPECT_FALSE(hub_->isEffectDownloaded(effect));
  HostEvents& host = fetch(effect);
  ASSERT_EQ(host.outcome().kind, "success");
  auto delivered = std::dynamic_pointer_cast<model::Effect>(host.outcome().result);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->get_unzipPath(), dir_.Path("fx/e1"));
  const std::vector<double> progress = host.progress();
  ASSERT_FALSE(progress.empty());
  // Each report is a fraction from 0.0 to 1.0 and may repeat but not fall. The first report has no
  // predecessor, hence the test of i before progress[i - 1] is read.
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], 0.0);
    EXPECT_LE(progress[i], 1.0);
    if (i) {
      EXPECT_GE(progress[i], progress[i - 1]);
    }
  }
  // The last report must be exactly 1.0, a value a double holds without rounding, so a download
  // that stops reporting at 0.99 fails here.
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("fx/e1/content.json")), "{\"n\":1}");
  EXPECT_TRUE(hub_->isEffectDownloaded(effect));
  EXPECT_FALSE(hub_->isEffectDownloading(effect));
  EXPECT_EQ(requestsOf("/files/e1.zip"), 1u);
}

TEST_F(Downloads, TwoRequestsForOneArchiveMakeOneRequest) {
  AddEffects(1, 1);
  // The main looper waits until both calls have returned, so an onStart run inside a call
  // would show.
  std::promise<void> release;
  // A shared_future can be copied, which the posted closure needs if it is stored in a
  // std::function; a plain future can only be moved.
  std::shared_future<void> released = release.get_future().share();
  tessel::foundation::utils::Transmitter::getInstance().post([released] { released.wait(); });
  std::atomic<bool> returned{false};
  auto first = std::make_shared<FetchCalls>(&returned);
  auto second = std::make_shared<FetchCalls>(&returned);
  // The two calls pass separately decoded records, so they can be merged only by what the records
  // contain, such as id or checksum.
  hub_->get_lookHub()->fetchEffect(record("e1"), first);
  hub_->get_lookHub()->fetchEffect(record("e1"), second);
  // Must come before the release. The other way round, an onStart run straight after the release
  // could still read false and be recorded as having run inside the call.
  returned.store(true);
  release.set_value();
  // Polls for two calls on each listener, at most 600 times 100 ms, which is about 60 seconds. On
  // a timeout the comparisons below fail and show which calls did arrive.
  for (int i = 0; i < 600 && (first->calls().size() < 2 || second->calls().size() < 2); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FlushMainLooper();
  EXPECT_EQ(first->calls(), (std::vector<std::string>{"start after return", "success"}));
  EXPECT_EQ(second->calls(), (std::vector<std::string>{"start after return", "success"}));
  EXPECT_EQ(requestsOf("/files/e1.zip"), 1u);
}

TEST_F(Downloads, FailuresReachTheHostWithTheirCodes) {
  testsupport::EffectSpec bad;
  bad.id = "bad";
  // Replaces the checksum in the effect's record. The archive itself is still served, so this case
  // gets past the request and fails at the comparison with CODE_MD5_ERROR.
  bad.md5 = std::string(32, '0');
  service_.AddEffect(bad);
  AddEffects(1, 1);
  testsupport::Reply missing;
  missing.status = 404;
  service_.SetReply("/files/e1.zip", missing);
  // An empty message means that only the code is compared. In the second case the HTTP status
  // itself, 404, becomes the error code the host sees.
  struct Case {
    const char* id;
    int32_t code;
    std::optional<std::string> message;
  } cases[] = {{"bad", ErrorConstants::CODE_MD5_ERROR, std::nullopt},
               {"e1", 404, std::string("status code is 404")}};
  for (const Case& c : cases) {
    HostEvents& host = fetch(record(c.id));
    ASSERT_EQ(host.outcome().kind, "fail") << c.id;
    EXPECT_EQ(host.outcome().failure->get_errorCode(), c.code) << c.id;
    if (c.message) {
      EXPECT_EQ(host.outcome().failure->get_msg(), c.message) << c.id;
    }
    // Neither failure may leave unpacked content behind, whether it came before the archive
    // arrived or after.
    EXPECT_FALSE(
        testsupport::ReadFile(dir_.Path("fx/" + std::string(c.id) + "/content.json")).size())
        << c.id;
  }
}

TEST_F(Downloads, AFailingAddressGivesWayToTheNext) {
  testsupport::EffectSpec spec;
  spec.id = "e1";
  // The addresses are tried in this order. The first fails and is asked once, the second delivers,
  // and the third must then stay untouched, which the three request counts below check.
  spec.urls = {service_.FileUrl("gone.zip"), service_.FileUrl("e1.zip"),
               service_.FileUrl("spare.zip")};
  service_.AddEffect(spec);
  HostEvents& host = fetch(record("e1"));
  EXPECT_EQ(host.outcome().kind, "success");
  EXPECT_EQ(requestsOf("/files/gone.zip"), 1u);
  EXPECT_EQ(requestsOf("/files/e1.zip"), 1u);
  EXPECT_EQ(requestsOf("/files/spare.zip"), 0u);
}

TEST_F(Downloads, PathsFromTheServiceAreNotUsed) {
  testsupport::EffectSpec spec;
  spec.id = "e1";
  // Adds local path keys to the service's JSON, pointing beside the effect folder, to see whether
  // a download would follow them.
  spec.extra_keys = "\"zipPath\":\"" + dir_.Path("outside.zip") + "\",\"unzipPath\":\"" +
                    dir_.Path("outside") + "\"";
  service_.AddEffect(spec);
  auto effect = record("e1");
  // Makes sure that decoding really took over the service's path. Without this the test would also
  // pass if the extra keys were simply ignored, and would prove nothing about the download.
  ASSERT_EQ(effect->get_unzipPath(), dir_.Path("outside"));
  HostEvents& host = fetch(effect);
  ASSERT_EQ(host.outcome().kind, "success");
  auto delivered = std::dynamic_pointer_cast<model::Effect>(host.outcome().result);
  // Both paths are rebuilt from the effect folder and the id: "fx/e1" for the content and
  // "fx/e1.zip" for the archive.
  EXPECT_EQ(delivered->get_unzipPath(), dir_.Path("fx/e1"));
  EXPECT_EQ(delivered->get_zipPath(), dir_.Path("fx/e1.zip"));
  EXPECT_FALSE(testsupport::ReadFile(dir_.Path("fx/e1/content.json")).empty());
  EXPECT_TRUE(testsupport::ReadFile(dir_.Path("outside/content.json")).empty());
  EXPECT_TRUE(hub_->isEffectDownloaded(effect));
}

TEST_F(Downloads, SevenEffectsMakeOneReportAndSevenRequests) {
  auto list = std::make_shared<NativeLookHub::EffectListObject>();
  for (const std::string& id : AddEffects(1, 7))
    list->items().push_back(record(id));
  HostEvents host;
  hub_->downloadEffectList(list, nullptr, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  FlushMainLooper();
  // Counts all events, progress included: seven archives are requested, yet the host hears exactly
  // once, with the whole list.
  ASSERT_EQ(host.events().size(), 1u);
  ASSERT_EQ(host.outcome().kind, "success");
  auto delivered =
      std::dynamic_pointer_cast<NativeLookHub::EffectListObject>(host.outcome().result);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->size(), 7);
  EXPECT_EQ(fileRequests(), 7u);
  EXPECT_TRUE(host.allOnMainLooper());
}

TEST_F(Downloads, ACancelledDownloadFailsItsWaitersAndReportsNoSuccess) {
  AddEffects(1, 1);
  std::promise<void> open;
  // Committed ahead of the download with a future that stays unset until open.set_value(), so that
  // the download behind it is still waiting when it is cancelled.
  config_->get_taskManager()->commit(std::make_shared<Blocker>(open.get_future().share()));
  // Committed directly and not through the hub, because the test needs the task object itself to
  // cancel it. The fetch below asks for the same effect and has to share the fate of this task.
  auto queued = std::make_shared<task::DownloadEffectTask>(record("e1"), config_, "queued");
  config_->get_taskManager()->commit(queued);
  HostEvents& waiting = *hosts_.emplace_back(std::make_unique<HostEvents>());
  hub_->fetchEffect(record("e1"), &HostEvents::OnSuccess, &waiting, &waiting,
                    &HostEvents::OnProgress, &waiting, &HostEvents::OnFailure, &waiting, &waiting);
  // The cancel has to precede open.set_value(). Otherwise the download could start in between, and
  // the count of zero file requests would depend on timing.
  queued->cancel();
  open.set_value();
  ASSERT_TRUE(waiting.waitOutcomes(1));
  FlushMainLooper();
  ASSERT_EQ(waiting.events().size(), 1u);
  EXPECT_EQ(waiting.outcome().kind, "fail");
  EXPECT_EQ(waiting.outcome().failure->get_errorCode(), ErrorConstants::CODE_CANCEL_DOWNLOAD);
  EXPECT_EQ(fileRequests(), 0u);
}

TEST_F(Downloads, PanelListWithDownloadsTakesTenNotDownloading) {
  std::vector<std::string> ids = AddEffects(1, 25);
  service_.SetPanel("p", std::string("3"), ids, {{"first", {"e1", "e2", "e4", "e20"}}});
  HostEvents plain;
  // A plain fetch first: it makes the list the current channel, from which the busy effects are
  // taken below, and downloads nothing itself.
  hub_->fetchEffectList("p", false, plain.callbacks());
  ASSERT_TRUE(plain.waitOutcomes(1));
  // Three effects of the list are downloading (for another request).
  repository::EffectDownloadManager& registry = repository::EffectDownloadManager::getInstance();
  std::vector<std::shared_ptr<model::Effect>> busy;
  // Positions 0, 2 and 5 of the list are e1, e3 and e6. They are only registered as downloading
  // under their expected md5; no transfer runs for them.
  for (int index : {0, 2, 5}) {
    busy.push_back(hub_->getCurrentEffectChannel()->get_all_category_effects()->at(index));
    registry.startDownload(*model::expectedMd5(*busy.back()), busy.back());
  }
  HostEvents host;
  hub_->fetchEffectList("p", true, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  // The registry is one instance for the whole process, so entries left in it would make these
  // effects look busy to later tests.
  for (const auto& effect : busy)
    registry.finishDownload(*model::expectedMd5(*effect));
  ASSERT_EQ(host.outcome().kind, "success");
  auto answer = std::dynamic_pointer_cast<model::EffectChannelResponse>(host.outcome().result);
  ASSERT_TRUE(answer);
  std::vector<std::string> got;
  for (const auto& effect : *answer->get_all_category_effects())
    got.push_back(effect->get_id());
  // Of 25 effects e1, e3 and e6 are busy. The first ten of the rest are e2, e4, e5 and e7 to e13,
  // so busy effects are passed over and do not use up places.
  EXPECT_EQ(got, (std::vector<std::string>{"e2", "e4", "e5", "e7", "e8", "e9", "e10", "e11", "e12",
                                           "e13"}));
  ASSERT_EQ(answer->get_category_responses()->size(), 1u);
  std::vector<std::string> category;
  for (const auto& effect : *answer->get_category_responses()->at(0)->get_total_effects())
    category.push_back(effect->get_id());
  // The category named e1, e2, e4 and e20. e1 is busy and e20 lies beyond the ten taken, which
  // leaves e2 and e4.
  EXPECT_EQ(category, (std::vector<std::string>{"e2", "e4"}));
  EXPECT_EQ(fileRequests(), 10u);
  // The stored list is the whole one.
  HostEvents cached;
  hub_->fetchEffectListFromCache("p", cached.callbacks());
  ASSERT_TRUE(cached.waitOutcomes(1));
  auto stored = std::dynamic_pointer_cast<model::EffectChannelResponse>(cached.outcome().result);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->get_all_category_effects()->size(), 25u);
  EXPECT_TRUE(host.allOnMainLooper());
}

TEST_F(Downloads, EffectsByIdsComeWithTheirLocalPaths) {
  AddEffects(1, 2);
  auto ids = std::make_shared<core::StringListObject>();
  // The reverse of the order in which the service got them, so the query check below shows that
  // the ids are sent in the caller's order.
  ids->items() = {"e2", "e1"};
  HostEvents host;
  hub_->fetchEffectList(ids, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  ASSERT_EQ(host.outcome().kind, "success");
  auto list = std::dynamic_pointer_cast<NativeLookHub::EffectListObject>(host.outcome().result);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2);
  EXPECT_EQ(list->items()[0]->get_unzipPath(), dir_.Path("fx/") + list->items()[0]->get_id());
  // An ASSERT, because Requests()[0] is read next and needs at least one recorded request.
  ASSERT_EQ(requestsOf("/effect/api/v3/effect/list"), 1u);
  EXPECT_EQ(testsupport::EffectService::QueryValue(service_.Requests()[0], "effect_ids"),
            std::string("[\"e2\",\"e1\"]"));
}

// The configured attempt count covers the panel list (and panel info, category pages and
// favourites); the effect records asked for by id are asked for once, whatever it says.
TEST_F(Downloads, EffectsByIdsAreAskedForOnceWhateverTheRetryCount) {
  // Built by hand to set retryCount to 3. It has a folder of its own, and the hub made from it
  // needs its own network client.
  auto config = EffectConfig::Builder()
                    .hosts(service_.Host())
                    .jsonConverter(std::make_shared<bridge::jsonconverter::IJsonConverter>())
                    .effectDir(dir_.Path("three"))
                    .channel(std::string("online"))
                    .accessKey(std::string("key"))
                    .appVersion(std::string("1.0"))
                    .retryCount(3)
                    .build();
  auto hub = std::make_shared<NativeLookHub>(config);
  hub->setNetworkClient(&testsupport::CurlNetworkFunction);
  auto ids = std::make_shared<core::StringListObject>();
  ids->items() = {"e1"};
  // Both requests get the same empty answer and end in the same message. Only the number of
  // attempts differs: three for the panel list, one for the ids.
  struct Case {
    const char* path;
    std::function<void(HostEvents&)> request;
    size_t requests;
  } cases[] = {
      {"/effect/api/v3/effects",
       [&](HostEvents& host) { hub->fetchEffectList("p", false, host.callbacks()); }, 3},
      {"/effect/api/v3/effect/list",
       [&](HostEvents& host) { hub->fetchEffectList(ids, host.callbacks()); }, 1},
  };
  for (const Case& c : cases) {
    service_.SetReply(c.path, testsupport::Reply());  // 200 without a body
    HostEvents host;
    c.request(host);
    ASSERT_TRUE(host.waitOutcomes(1)) << c.path;
    ASSERT_EQ(host.outcome().kind, "fail") << c.path;
    EXPECT_EQ(host.outcome().failure->get_msg(),
              std::string("net response returned empty response!"))
        << c.path;
    EXPECT_EQ(requestsOf(c.path), c.requests) << c.path;
  }
  hub->destroy();
}

TEST_F(Downloads, WithoutANetworkClientTheDownloadFailsInOrder) {
  AddEffects(1, 1);
  // No setNetworkClient follows, so there is no function to carry a request. The host must still
  // get a failure, with the text for a null response and not the one for an empty body.
  auto bare = std::make_shared<NativeLookHub>(MakeConfig(service_, dir_, "bare"));
  HostEvents host;
  bare->fetchEffect(record("e1"), &HostEvents::OnSuccess, &host, &host, &HostEvents::OnProgress,
                    &host, &HostEvents::OnFailure, &host, &host);
  ASSERT_TRUE(host.waitOutcomes(1));
  ASSERT_EQ(host.outcome().kind, "fail");
  EXPECT_EQ(host.outcome().failure->get_msg(), std::string("net response returned null!"));
  EXPECT_EQ(service_.Requests().size(), 0u);
  bare->destroy();
}

}  // namespace
}  // namespace lookhub::e2e
