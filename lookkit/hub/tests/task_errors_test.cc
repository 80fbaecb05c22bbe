// What the caller hears when a task meets a damaged cache, a failing service or a cancel:
// the update-tag table's read and write, the panel list and category pages read from the
// cache, a category page over a service that fails, and an effect download cancelled while
// its archive is on the way. Every listener is answered once, or not at all after a cancel,
// and a damaged entry gives way to the next good one.
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/effect_download_manager.h"
#include "lookkit/storage/tests/store_fixtures.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/download_effect_task.h"
#include "lookkit/task/fetch_category_effect_task.h"
#include "lookkit/task/fetch_panel_effect_list_cache_task.h"
#include "lookkit/task/tests/flush_task_manager.h"
#include "lookkit/task/update_tag_tasks.h"
#include "tests/support/loopback_http_server.h"

namespace lookhub::e2e {
namespace {

using monitor::MonitorConstants;
using storetest::RecordingMonitor;
using testsupport::Envelope;
using testsupport::Reply;
using util::EffectCacheKeyGenerator;
using Channel = std::shared_ptr<model::EffectChannelResponse>;
using PageModel = std::shared_ptr<model::CategoryPageModel>;
using TagTable = task::TagTable;

// Used to set the replies, to count the requests and to recognise the request's address in a
// failure report.
constexpr char kCategoryPath[] = "/effect/api/category/effects";

class TaskErrors : public FacadeTest {
 protected:
  // The base class goes first because config_ is used right after it. The monitor is in place
  // before a test runs its first task.
  void SetUp() override {
    FacadeTest::SetUp();
    config_->get_monitorReport()->set(monitor_);
  }
  std::shared_ptr<cache::ICache> cache() { return config_->get_cache()->get(); }
  std::shared_ptr<LookHub> hub() { return hub_->get_lookHub(); }
  // The reports since the last call.
  std::vector<RecordingMonitor::Event> newReports() {
    // Returns the events from seenReports_ on and moves the mark to the end: with one seen and
    // three recorded, the last two come back. This relies on the recorder's list only growing.
    std::vector<RecordingMonitor::Event> all = monitor_->events();
    std::vector<RecordingMonitor::Event> fresh(all.begin() + seenReports_, all.end());
    seenReports_ = all.size();
    return fresh;
  }

  // A configuration over the same folder without a cache.
  std::shared_ptr<EffectConfig> withoutCache() {
    // This configuration has a callback manager of its own, so a listener for a task that uses it
    // must be registered there and not in config_.
    auto bare = EffectConfig::Builder().effectDir(config_->get_effectDir()).build();
    // Set to null explicitly, so the tests do not depend on what the builder puts there by
    // default.
    bare->get_cache()->set(nullptr);
    return bare;
  }

  // Runs the task on this thread with a listener registered under its id, then waits until
  // every delivery it posted has run.
  template <typename T>
  std::shared_ptr<Answer<T>> runWith(const EffectConfig& config,
                                     const std::string& id,
                                     task::BaseTask& task,
                                     bool cancelFirst = false) {
    // The listener is registered before the task runs, because the task finds it by id when it has
    // something to deliver.
    auto answer = std::make_shared<Answer<T>>();
    config.callbackManager()->putLookHubBaseListener(id, answer);
    if (cancelFirst)
      task.cancel();
    // The run is synchronous, so when it returns only the posted deliveries are left, and the
    // flush below runs them.
    task.run();
    FlushMainLooper();
    // Holds for a cancelled task too: it delivers nothing but still has to take its listener out.
    EXPECT_FALSE(config.callbackManager()->get(id)) << id << ": listener left registered";
    return answer;
  }
  // The same, through the configuration's task manager.
  template <typename T>
  std::shared_ptr<Answer<T>> commitWith(const std::string& id,
                                        std::shared_ptr<task::BaseTask> task) {
    auto answer = std::make_shared<Answer<T>>();
    config_->callbackManager()->putLookHubBaseListener(id, answer);
    config_->get_taskManager()->commit(task);
    // The task manager is flushed before the looper because the tasks post their deliveries there;
    // the other way round, a late delivery could be missed.
    task::FlushTaskManager(*config_);
    FlushMainLooper();
    return answer;
  }

  // The version is the one thing that varies. The same body serves as the good page and, cut
  // short, as a broken one.
  std::string pageBody(const std::string& version) {
    return Envelope("{\"category_effects\":{\"category_key\":\"c\",\"version\":\"" + version +
                    "\",\"has_more\":false,\"cursor\":0,\"sorting_position\":1,\"effects\":[" +
                    service_.EffectJson("e1") +
                    "],\"collection\":[],\"bind_effects\":[]},\"url_prefix\":[]}");
  }

  std::shared_ptr<RecordingMonitor> monitor_ = std::make_shared<RecordingMonitor>();
  // Number of recorded events that newReports() has already handed out.
  size_t seenReports_ = 0;
};

TEST_F(TaskErrors, TagTableReadAnswersOnceWithTheCodeOfWhatIsStored) {
  struct Case {
    const char* name;
    // nullopt means that no record exists; the value is also what the cache must still hold after
    // a failed read.
    std::optional<std::string> stored;
    bool success;
    int32_t code;  // a reader's error is no JsonException: 10005
  } cases[] = {
      {"nothing stored", std::nullopt, false, ErrorConstants::CODE_NO_LOCAL_TAG},
      {"not json", std::string("{\"a\":\"5\""), false, ErrorConstants::CODE_SDK_ERROR},
      {"not an object", std::string("[\"a\"]"), false, ErrorConstants::CODE_SDK_ERROR},
      {"a list for a time", std::string("{\"a\":[]}"), false, ErrorConstants::CODE_SDK_ERROR},
      {"a table", std::string("{\"a\":\"5\",b:6,\"c\":null}"), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the record of the previous round, so that "nothing stored" does not depend on its
    // place in the table.
    cache()->remove(task::ReadUpdateTagTask::KEY_UPDATE_TIME);
    if (c.stored)
      cache()->save(task::ReadUpdateTagTask::KEY_UPDATE_TIME, *c.stored);
    task::ReadUpdateTagTask read(config_, "read");
    auto answer = runWith<TagTable>(*config_, "read", read);
    ASSERT_EQ(answer->count(), 1);
    EXPECT_EQ(answer->thread(), MainLooperThread());
    ASSERT_EQ(answer->succeeded(), c.success);
    if (c.success) {
      // The reader is lenient: the unquoted key b is accepted, its number 6 becomes the text "6",
      // and c is dropped because its value is null.
      EXPECT_EQ(*answer->value(), (task::TextMap{{"a", "5"}, {"b", "6"}}));
      continue;
    }
    // On failure the listener gets no table at all, not an empty one.
    EXPECT_FALSE(answer->value());
    EXPECT_EQ(answer->failure()->get_errorCode(), c.code);
    // A failed read leaves the record as it was.
    EXPECT_EQ(cache()->queryToValue(task::ReadUpdateTagTask::KEY_UPDATE_TIME), c.stored);
  }

  // Without a cache: 10009.
  std::shared_ptr<EffectConfig> bare = withoutCache();
  task::ReadUpdateTagTask read(bare, "bare");
  auto answer = runWith<TagTable>(*bare, "bare", read);
  ASSERT_EQ(answer->count(), 1);
  EXPECT_EQ(answer->failure()->get_errorCode(), ErrorConstants::CODE_NO_LOCAL_TAG);

  // Cancelled before it ran: no answer.
  task::ReadUpdateTagTask cancelled(config_, "cancelled");
  // runWith() also checks here that the cancelled task removed its listener.
  EXPECT_EQ(runWith<TagTable>(*config_, "cancelled", cancelled, true)->count(), 0);
}

TEST_F(TaskErrors, TagTableWriteFailsWhenTheCacheDoesNotTakeIt) {
  auto table = std::make_shared<task::TextMap>(task::TextMap{{"a", "5"}});
  // Stored: success, and the table replaces a damaged record.
  cache()->save(task::ReadUpdateTagTask::KEY_UPDATE_TIME, "{broken");
  task::WriteUpdateTagTask write(config_, "write", table);
  auto written = runWith<std::string>(*config_, "write", write);
  ASSERT_EQ(written->count(), 1);
  EXPECT_TRUE(written->succeeded());
  EXPECT_EQ(cache()->queryToValue(task::ReadUpdateTagTask::KEY_UPDATE_TIME),
            std::string("{\"a\":\"5\"}"));
  task::ReadUpdateTagTask read(config_, "read");
  // Reads the record back through the task, so writer and reader are checked against each other as
  // well as against the literal text.
  auto back = runWith<TagTable>(*config_, "read", read);
  ASSERT_TRUE(back->succeeded());
  EXPECT_EQ(*back->value(), *table);

  // No cache configured: success, nothing stored.
  std::shared_ptr<EffectConfig> bare = withoutCache();
  task::WriteUpdateTagTask other(bare, "other",
                                 std::make_shared<task::TextMap>(task::TextMap{{"z", "1"}}));
  auto unstored = runWith<std::string>(*bare, "other", other);
  ASSERT_EQ(unstored->count(), 1);
  // Unlike a read, which fails without a cache, a write without one counts as done.
  EXPECT_TRUE(unstored->succeeded());
  // Both configurations share the folder, so a stray write of z would be seen here; the record
  // still holds the table with a.
  EXPECT_EQ(cache()->queryToValue(task::ReadUpdateTagTask::KEY_UPDATE_TIME),
            std::string("{\"a\":\"5\"}"));

  // Cancelled before it ran: no answer and nothing written.
  task::WriteUpdateTagTask cancelled(config_, "cancelled",
                                     std::make_shared<task::TextMap>(task::TextMap{{"x", "1"}}));
  // The table with x differs from the stored one, so the comparison below would notice a write.
  EXPECT_EQ(runWith<std::string>(*config_, "cancelled", cancelled, true)->count(), 0);
  EXPECT_EQ(cache()->queryToValue(task::ReadUpdateTagTask::KEY_UPDATE_TIME),
            std::string("{\"a\":\"5\"}"));

  // The cache's folder became a file: the write is not taken and the caller hears it.
  const std::string folder = config_->get_effectDir();
  // The folder has to go before a file can take its path. This case comes last because config_'s
  // cache has no folder to work in afterwards.
  tessel::foundation::io::file::FileManager::getInstance().remove(folder);
  dir_.WriteFile("fx", "not a folder");
  task::WriteUpdateTagTask failing(config_, "failing", table);
  auto failed = runWith<std::string>(*config_, "failing", failing);
  ASSERT_EQ(failed->count(), 1);
  ASSERT_FALSE(failed->succeeded());
  // The failed write is an answer with an error code, where a missing cache was a success.
  EXPECT_EQ(failed->failure()->get_errorCode(), ErrorConstants::CODE_IO_FAIL);
}

// The first update reads the stored table; when that read fails (nothing stored yet, or a
// record that does not read) the update ends without recording its tag and the repository
// holds an empty table, so the next update writes a fresh one over whatever was stored.
TEST_F(TaskErrors, AfterAMissingOrDamagedTableTheNextUpdateWritesAFreshOne) {
  // Turns the listener's final call into a future. A second onFinally would make set_value throw,
  // so it must come once per update.
  struct TagDone : listener::IUpdateTagListener {
    void onFinally() override { done.set_value(); }
    std::promise<void> done;
  };
  // Blocks until onFinally, with no time limit. onFinally says that the update ended, not that the
  // tag was recorded: after the first update below the record is unchanged.
  auto update = [&](const std::string& tag, const std::string& time) {
    auto listener = std::make_shared<TagDone>();
    std::future<void> done = listener->done.get_future();
    hub()->updateTag(tag, time, listener);
    done.get();
  };
  // True means that the given time differs from what the table holds: a tag that is missing gives
  // true, a tag stored with the same time gives false.
  auto updated = [&](const std::string& tag, const std::string& time) {
    auto answer = std::make_shared<Answer<bool>>();
    hub()->isTagUpdated(tag, time, answer);
    EXPECT_TRUE(answer->wait());
    return answer->value();
  };
  // The damaged record runs before the missing one, and each round sets its own starting state.
  const std::optional<std::string> stored[] = {std::string("{\"a\":"), std::nullopt};
  for (const std::optional<std::string>& record : stored) {
    SCOPED_TRACE(record.value_or("nothing stored"));
    // A facade of its own, so that no table is held in memory yet.
    hub_->destroy();
    hub_ = std::make_shared<NativeLookHub>(config_);
    cache()->remove(task::ReadUpdateTagTask::KEY_UPDATE_TIME);
    if (record)
      cache()->save(task::ReadUpdateTagTask::KEY_UPDATE_TIME, *record);
    // This update finds no readable table and ends without storing a=5; what it leaves behind is
    // an empty table in memory.
    update("a", "5");
    EXPECT_EQ(cache()->queryToValue(task::ReadUpdateTagTask::KEY_UPDATE_TIME), record);
    update("b", "7");
    // The table holds b alone: the tag from the first update was lost, and the damaged text has
    // been replaced.
    EXPECT_EQ(cache()->queryToValue(task::ReadUpdateTagTask::KEY_UPDATE_TIME),
              std::string("{\"b\":\"7\"}"));
    // a counts as updated because it was not recorded, while b with time 7 matches the stored
    // entry.
    EXPECT_TRUE(updated("a", "5"));
    EXPECT_FALSE(updated("b", "7"));
  }
}

TEST_F(TaskErrors, PanelListFromTheCacheFailsWith10004UntilAGoodListIsStored) {
  // Built with the generator for panel keys, so the test plants its entries where the cache task
  // looks for them.
  const std::string key = EffectCacheKeyGenerator::generatePanelKey(config_->get_channel(), "p");
  struct Case {
    const char* name;
    std::optional<std::string> stored;
  } cases[] = {
      {"nothing stored", std::nullopt},
      {"not json", std::string("{\"effects\":[")},
      {"a number for a list", std::string("{\"effects\":5}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The failed read of the previous round should have removed the entry already; removing it
    // here keeps the rounds independent of that.
    cache()->remove(key);
    if (c.stored)
      cache()->save(key, *c.stored);
    task::FetchPanelEffectListCacheTask read(config_, "p", "read");
    auto answer = runWith<Channel>(*config_, "read", read);
    ASSERT_EQ(answer->count(), 1);
    ASSERT_FALSE(answer->succeeded());
    EXPECT_FALSE(answer->value());
    // A missing entry and an unreadable one give the caller the same code, so the two cannot be
    // told apart by it.
    EXPECT_EQ(answer->failure()->get_errorCode(), ErrorConstants::CODE_INVALID_EFFECT_CACHE);
    EXPECT_FALSE(cache()->has(key));  // a stored list that does not read is removed
  }
  // Without a cache: 10004.
  std::shared_ptr<EffectConfig> bare = withoutCache();
  task::FetchPanelEffectListCacheTask noCache(bare, "p", "bare");
  EXPECT_EQ(runWith<Channel>(*bare, "bare", noCache)->failure()->get_errorCode(),
            ErrorConstants::CODE_INVALID_EFFECT_CACHE);

  // A damaged entry gives way to the list the network stores.
  cache()->save(key, "{\"effects\":[");
  // Version 7 and two effects are what the read from the cache has to return below.
  service_.SetPanel("p", std::string("7"), AddEffects(1, 2));
  auto fetched = std::make_shared<Answer<Channel>>();
  hub()->fetchEffectList(std::string("p"), false, nullptr, fetched);
  // The cache is read back only after the network's answer, by which time the new list must have
  // replaced the damaged one.
  ASSERT_TRUE(fetched->wait());
  ASSERT_TRUE(fetched->succeeded());
  task::FetchPanelEffectListCacheTask read(config_, "p", "read");
  auto answer = runWith<Channel>(*config_, "read", read);
  ASSERT_EQ(answer->count(), 1);
  ASSERT_TRUE(answer->succeeded());
  EXPECT_EQ(answer->value()->get_version(), std::string("7"));
  EXPECT_EQ(answer->value()->get_all_category_effects()->size(), 2u);
  // Cancelled before it ran: no answer, the entry untouched.
  task::FetchPanelEffectListCacheTask cancelled(config_, "p", "cancelled");
  // The entry is readable at this point, so the missing answer is due to the cancel and not to a
  // failed read.
  EXPECT_EQ(runWith<Channel>(*config_, "cancelled", cancelled, true)->count(), 0);
  EXPECT_TRUE(cache()->has(key));
}

TEST_F(TaskErrors, CategoryPageFailuresAreAnsweredOnceReportedAndNotStored) {
  AddEffects(1, 1);
  // The keys below repeat these values by hand. If one side changes alone, the checks that nothing
  // was stored would look at the wrong entries.
  const task::CategoryPage page{"p", std::string("c"), 10, 0, 1};
  const std::string pageKey =
      EffectCacheKeyGenerator::generateCategoryEffectKey("p", std::string("c"), 10, 0, 1);
  // The version record belongs to the panel and category, whereas the page key also takes the
  // three numbers.
  const std::string versionKey =
      EffectCacheKeyGenerator::generateCategoryVersionKey(std::string("p"), std::string("c"));
  Reply cut;
  cut.body = pageBody("3");
  // The body is that of a good page, so the failure comes from the cut alone.
  cut.cut_after = 20;
  Reply closed;
  closed.close = true;
  Reply empty;
  empty.status = 500;
  Reply html;
  html.body = "<html>busy</html>";
  Reply refused;
  refused.body = "{\"status_code\":2004,\"message\":\"no panel\"}";
  Reply hollow;
  // Status 0 and a data object, but no category_effects in it: the answer parses and still holds
  // no page.
  hollow.body = "{\"status_code\":0,\"message\":\"hollow\",\"data\":{\"url_prefix\":[]}}";
  struct Case {
    const char* name;
    Reply reply;
    // Expected twice: as the code of the failure and, turned into text, as error_code in the
    // report.
    int32_t code;
    // nullopt leaves the message unchecked for that case.
    std::optional<std::string> message;
    bool addressed;  // the report carries the request's address
  } cases[] = {
      {"cut body", cut, ErrorConstants::CODE_SDK_ERROR, std::nullopt, true},
      {"closed without an answer", closed, -2, std::nullopt, true},
      {"500 with no body", empty, -2, std::string("net response returned empty response!"), true},
      {"not json", html, ErrorConstants::CODE_SDK_ERROR, std::nullopt, true},
      {"error status", refused, 2004, std::string("no panel"), true},
      {"no page in the answer", hollow, ErrorConstants::CODE_DOWNLOAD_ERROR, std::string("hollow"),
       false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.SetReply(kCategoryPath, c.reply);
    // Each round has its own id, so a late delivery from one round cannot reach the listener of
    // the next.
    const std::string id = "page" + std::to_string(round++);
    auto answer = commitWith<PageModel>(id, std::make_shared<task::FetchCategoryEffectTask>(
                                                config_, page, std::nullopt, nullptr, id));
    ASSERT_EQ(answer->count(), 1);
    ASSERT_FALSE(answer->succeeded());
    EXPECT_FALSE(answer->value());
    EXPECT_EQ(answer->failure()->get_errorCode(), c.code);
    if (c.message) {
      EXPECT_EQ(answer->failure()->get_msg(), c.message);
    }
    // Neither record may be stored: a version without its page would describe something the cache
    // does not have.
    EXPECT_FALSE(cache()->has(pageKey));
    EXPECT_FALSE(cache()->has(versionKey));
    const std::vector<RecordingMonitor::Event> events = newReports();
    // newReports() starts after the previous round's events, so exactly one means that this
    // failure was reported once.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].service, MonitorConstants::CATEGORY_LIST_SUCCESS_RATE);
    EXPECT_EQ(events[0].status, MonitorConstants::STATUS_ERROR);
    EXPECT_EQ(events[0].fields.at("error_code"), std::to_string(c.code));
    // at() throws when the field is missing, so every failure report must have download_url. For
    // the answer without a page, it must not contain the request's path.
    EXPECT_EQ(
        events[0].fields.at("download_url").value_or("").find(kCategoryPath) != std::string::npos,
        c.addressed);
  }

  // The failures left nothing behind: the next good answer is stored and served.
  Reply good;
  good.body = pageBody("3");
  service_.SetReply(kCategoryPath, good);
  // Uses the same page as the failed rounds, so a leftover from one of them would be under the
  // same keys.
  auto answer = commitWith<PageModel>("good", std::make_shared<task::FetchCategoryEffectTask>(
                                                  config_, page, std::nullopt, nullptr, "good"));
  ASSERT_EQ(answer->count(), 1);
  ASSERT_TRUE(answer->succeeded());
  std::vector<RecordingMonitor::Event> events = newReports();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, MonitorConstants::STATUS_SUCCESS);
  // Only the presence of the fields is checked, since the times differ from run to run.
  for (const char* field : {"duration", "network_time", "json_time", "io_time", "size"})
    EXPECT_EQ(events[0].fields.count(field), 1u) << field;
  // The values come from the reply: version 3 as passed to pageBody(), and cursor 0 and sorting
  // position 1 as written in it.
  EXPECT_EQ(cache()->queryToValue(versionKey),
            std::string("{\"version\":\"3\",\"cursor\":0,\"sorting_position\":1}"));
  // Reads the page from the cache with the same parameters, which shows that it was stored under
  // the key the reader uses.
  task::FetchCategoryEffectCacheTask hit(config_, page, "hit");
  auto stored = runWith<PageModel>(*config_, "hit", hit);
  ASSERT_TRUE(stored->succeeded());
  EXPECT_EQ(stored->value()->get_category_effects()->get_version(), "3");
  EXPECT_TRUE(newReports().empty());  // a hit is not reported

  // A damaged stored page: 10004, reported as a failed read from the cache, entry kept.
  cache()->save(pageKey, "{\"data\":");
  task::FetchCategoryEffectCacheTask miss(config_, page, "miss");
  auto missed = runWith<PageModel>(*config_, "miss", miss);
  ASSERT_EQ(missed->count(), 1);
  EXPECT_EQ(missed->failure()->get_errorCode(), ErrorConstants::CODE_INVALID_EFFECT_CACHE);
  // Differs from the panel list, whose unreadable entry is removed by the failed read.
  EXPECT_TRUE(cache()->has(pageKey));
  events = newReports();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, MonitorConstants::STATUS_ERROR);
  // This field tells the failed cache read apart from a failed request, as both are reported with
  // an error status.
  EXPECT_EQ(events[0].fields.at("from_cache"), std::string("true"));

  // Cancelled before it ran: no request, no answer, no report.
  const size_t requests = service_.CountRequests(kCategoryPath);
  std::promise<void> open;
  // The blocker holds the queue until open is set. Without it the task could start before cancel()
  // is called, and the request might go out.
  config_->get_taskManager()->commit(std::make_shared<Blocker>(open.get_future().share()));
  auto cancelled =
      std::make_shared<task::FetchCategoryEffectTask>(config_, page, std::nullopt, nullptr, "gone");
  auto unheard = std::make_shared<Answer<PageModel>>();
  config_->callbackManager()->putLookHubBaseListener("gone", unheard);
  config_->get_taskManager()->commit(cancelled);
  cancelled->cancel();
  // Comes after the cancel and before the flush, which would otherwise wait for a blocker that
  // cannot end.
  open.set_value();
  task::FlushTaskManager(*config_);
  FlushMainLooper();
  EXPECT_EQ(unheard->count(), 0);
  EXPECT_EQ(service_.CountRequests(kCategoryPath), requests);
  EXPECT_TRUE(newReports().empty());
}

TEST_F(TaskErrors, DownloadCancelledDuringItsFirstAddressStopsThereAndAnswersOnlyTheWaiter) {
  // The first address hangs until its server stops; the second would serve the archive.
  testsupport::LoopbackHttpServer stalling;
  Reply hang;
  hang.hang = true;
  stalling.SetReply("/stall.zip", hang);
  ASSERT_TRUE(stalling.Start());
  testsupport::EffectSpec spec;
  spec.id = "e1";
  // The order matters: the download must be hanging on the first address while the second one
  // could still deliver.
  spec.urls = {stalling.Url("/stall.zip"), service_.FileUrl("e1.zip")};
  service_.AddEffect(spec);
  // Decodes a new Effect on each call, so the two tasks hold separate objects and cannot be
  // matched by pointer.
  auto record = [&] {
    return model::json::decodeFromString<model::Effect>(service_.EffectJson("e1"));
  };

  auto requester = std::make_shared<FetchCalls>();
  config_->callbackManager()->putLookHubBaseListener("first", requester);
  auto download = std::make_shared<task::DownloadEffectTask>(record(), config_, "first");
  config_->get_taskManager()->commit(download);
  auto waiter = std::make_shared<FetchCalls>();
  config_->callbackManager()->putLookHubBaseListener("second", waiter);
  // Asks for the same archive under another id, so this task waits for the first one's download
  // and shares its outcome.
  config_->get_taskManager()->commit(
      std::make_shared<task::DownloadEffectTask>(record(), config_, "second"));
  // A bounded wait for the first address to be asked.
  ASSERT_TRUE(stalling.WaitForRequests(1, 60000));
  FlushMainLooper();  // the requester's onStart, posted before the request went out
  // The cancel has to precede Stop(). If the server stopped first, the hanging request would end
  // as an ordinary failure and the task could go on to the second address.
  download->cancel();
  // Ends the hanging request, so that the task can finish and the flush below can return.
  stalling.Stop();
  task::FlushTaskManager(*config_);
  FlushMainLooper();

  // The requester cancelled and hears nothing more after its start. The waiter did not cancel, so
  // it has to be told that the download is over.
  EXPECT_EQ(requester->calls(), std::vector<std::string>{"start"});
  EXPECT_EQ(waiter->calls(),
            (std::vector<std::string>{
                "start", "fail " + std::to_string(ErrorConstants::CODE_CANCEL_DOWNLOAD)}));
  // The cancel ends the whole download, not just the attempt at the current address.
  EXPECT_EQ(service_.CountRequests("/files/e1.zip"), 0u);
  EXPECT_FALSE(config_->callbackManager()->get("first"));
  EXPECT_FALSE(config_->callbackManager()->get("second"));
  // An entry left here would make the next request wait for a download that no longer runs.
  EXPECT_FALSE(repository::EffectDownloadManager::getInstance().isDownloading(
      model::expectedMd5(*record())));

  // The archive is not left half-registered: the next request downloads it.
  HostEvents host;
  // The stalling server is down by now, so the first address fails at once and the archive comes
  // from the second, which is therefore asked once.
  hub_->fetchEffect(record(), &HostEvents::OnSuccess, &host, &host, &HostEvents::OnProgress, &host,
                    &HostEvents::OnFailure, &host, &host);
  ASSERT_TRUE(host.waitOutcomes(1));
  FlushMainLooper();
  EXPECT_EQ(host.outcome().kind, "success");
  EXPECT_EQ(service_.CountRequests("/files/e1.zip"), 1u);
}

TEST_F(TaskErrors, DownloadFailuresWithoutAFetcherOrAddressesAnswerRequesterAndWaiterOnce) {
  struct Case {
    const char* name;
    // Whether the configuration has a fetcher; where it has one, the effect loses its addresses,
    // so each case lacks exactly one thing.
    bool fetcher;
    int32_t code;
  } cases[] = {
      {"no fetcher", false, ErrorConstants::CODE_EFFECT_FETCHER_NULL},
      {"no addresses", true, ErrorConstants::CODE_EFFECT_NULL},
  };
  // Kept so that the second case and the end of the test can put it back.
  std::shared_ptr<bridge::EffectFetcher> fetcher = config_->get_effectFetcher()->get();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::EffectSpec spec;
    // The ids f0 and f1 keep the two rounds from sharing a download or a listener id.
    spec.id = "f" + std::to_string(round++);
    service_.AddEffect(spec);
    auto effect = model::json::decodeFromString<model::Effect>(service_.EffectJson(spec.id));
    if (c.fetcher)
      effect->get_file_url()->set_url_list(std::make_shared<std::vector<std::string>>());
    config_->get_effectFetcher()->set(c.fetcher ? fetcher : nullptr);
    std::promise<void> open;
    // Holds the queue until both tasks are in it. Otherwise the first could fail and be gone
    // before the second arrived, and the second would be a requester instead of a waiter.
    config_->get_taskManager()->commit(std::make_shared<Blocker>(open.get_future().share()));
    auto requester = std::make_shared<FetchCalls>();
    auto waiter = std::make_shared<FetchCalls>();
    config_->callbackManager()->putLookHubBaseListener(spec.id + "a", requester);
    config_->callbackManager()->putLookHubBaseListener(spec.id + "b", waiter);
    config_->get_taskManager()->commit(
        std::make_shared<task::DownloadEffectTask>(effect, config_, spec.id + "a"));
    config_->get_taskManager()->commit(
        std::make_shared<task::DownloadEffectTask>(effect, config_, spec.id + "b"));
    open.set_value();
    task::FlushTaskManager(*config_);
    FlushMainLooper();
    const std::string fail = "fail " + std::to_string(c.code);
    // Without a fetcher the requester hears the failure alone. With a fetcher but no addresses it
    // hears "start" first. The waiter gets both calls in either case.
    std::vector<std::string> asked{fail};
    if (c.fetcher)
      asked.insert(asked.begin(), "start");
    EXPECT_EQ(requester->calls(), asked);
    EXPECT_EQ(waiter->calls(), (std::vector<std::string>{"start", fail}));
    // Even a download that fails before its first request must give up its entry, or later
    // requests for the effect would wait for nothing.
    EXPECT_FALSE(repository::EffectDownloadManager::getInstance().isDownloading(
        model::expectedMd5(*effect)));
  }
  // Leaves the configuration with its fetcher whichever case ran last.
  config_->get_effectFetcher()->set(fetcher);
}

}  // namespace
}  // namespace lookhub::e2e
