// The hot list over the loopback effect service: its query, the stored list served when the
// request fails, the failure without one, and an answer without effects.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/storage/cache.h"

namespace lookhub::e2e {
namespace {

using Hot = std::shared_ptr<model::net::FetchHotEffectResponse>;
// Each test sets up two sources, the service's reply and the list stored in the cache, then
// fetches and checks which of them the answer came from. It also checks what the cache holds
// afterwards and which success-rate events were reported. The fetch helper returns only after the
// executor has moved past the hot-list task, so the cache and the reports can be read without
// racing it. Using different effects in the two sources shows where a list came from.
constexpr char kHotPath[] = "/effect/api/hoteffects";
constexpr char kHotKey[] = "effectgalleryhot";

// Keeps only the hot-list success-rate events, each as its status and error code, with an empty
// text when the fields carry no code. The lock lets the test read while reports may arrive on
// another thread.
class Reports : public monitor::IMonitorReport {
 public:
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<monitor::MonitorFields>& fields) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (service == "hot_list_success_rate")
      events_.push_back({status, fields->count("error_code") ? *fields->at("error_code") : ""});
  }
  std::vector<std::pair<int32_t, std::string>> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int32_t, std::string>> events_;
};

class HotList : public FacadeTest {
 protected:
  void SetUp() override {
    // The base has to run first: it creates the configuration that receives the report and starts
    // the service that gets the effects.
    FacadeTest::SetUp();
    config_->get_monitorReport()->set(reports_);
    AddEffects(1, 2);
  }
  std::shared_ptr<cache::ICache> cache() { return config_->get_cache()->get(); }
  // Takes effects as JSON objects already joined by commas; an empty text gives a list without
  // effects.
  std::string listJson(const std::string& effects) {
    return "{\"category_effects\":{\"effects\":[" + effects + "]},\"url_prefix\":[]}";
  }
  void serve(int status, const std::string& body) {
    testsupport::Reply reply;
    reply.status = status;
    reply.body = body;
    service_.SetReply(kHotPath, reply);
  }
  std::shared_ptr<Answer<Hot>> fetch(std::shared_ptr<LookHub::StringMap> extra = nullptr) {
    auto answer = std::make_shared<Answer<Hot>>();
    hub_->get_lookHub()->fetchHotEffect(20, 40, extra, answer);
    EXPECT_TRUE(answer->wait());
    awaitExecutor();
    // Counted only after the executor and the looper have been drained, so a second answer from
    // the same task would be noticed.
    EXPECT_EQ(answer->count(), 1);
    return answer;
  }
  // The list is stored after its delivery: a later task on the configuration's executor (one
  // task at a time) runs once the hot-list task has ended.
  void awaitExecutor() {
    // What the panel check answers does not matter here, only that it was answered; the flush then
    // lets anything already posted to the main looper run.
    auto barrier = std::make_shared<Answer<bool>>();
    hub_->get_lookHub()->checkPanelIsUpdate(std::string("never"), nullptr, barrier);
    EXPECT_TRUE(barrier->wait());
    FlushMainLooper();
  }
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

TEST_F(HotList, QueryAndStoredAnswer) {
  serve(200, testsupport::Envelope(listJson(service_.EffectJson("e1"))));
  auto answer = fetch(std::make_shared<LookHub::StringMap>(LookHub::StringMap{{"panel", "x"}}));
  ASSERT_TRUE(answer->succeeded());
  EXPECT_FALSE(answer->value()->get_isFromCache());
  ASSERT_EQ(answer->value()->get_effect_list()->size(), 1u);
  EXPECT_EQ(answer->value()->get_effect_list()->at(0)->get_unzipPath(),
            config_->get_effectDir() + "/e1");
  const std::string query = service_.Requests().back().query;
  // The call passes 20 and then 40: the first is the count and the second the cursor, with the
  // extra parameters after them.
  EXPECT_NE(query.find("cursor=40&count=20&panel=x"), std::string::npos) << query;
  ASSERT_TRUE(cache()->queryToValue(kHotKey));
  EXPECT_EQ(reports_->events(), (std::vector<std::pair<int32_t, std::string>>{{0, ""}}));
}

TEST_F(HotList, AFailedRequestServesTheStoredListAndWritesItAgain) {
  // The stored list holds e2 and the service offers no list at all, so e2 in the answer can only
  // come from the cache.
  cache()->save(kHotKey, testsupport::Envelope(listJson(service_.EffectJson("e2"))));
  serve(200, "{\"status_code\":2004,\"message\":\"gone\"}");
  auto answer = fetch();
  ASSERT_TRUE(answer->succeeded());
  EXPECT_TRUE(answer->value()->get_isFromCache());
  EXPECT_EQ(answer->value()->get_effect_list()->at(0)->get_id(), "e2");
  // One fetch gives two events in this order: status 1 with the service's code for the request,
  // then status 0 once the stored list is served.
  EXPECT_EQ(reports_->events(),
            (std::vector<std::pair<int32_t, std::string>>{{1, "2004"}, {0, ""}}));
  // The flag is not part of what listJson wrote, so finding it shows that the entry was saved
  // again.
  EXPECT_NE(cache()->queryToValue(kHotKey)->find("\"isFromCache\":true"), std::string::npos);

  // Without a stored list the failure itself arrives.
  cache()->remove(kHotKey);
  auto failed = fetch();
  EXPECT_FALSE(failed->succeeded());
  EXPECT_EQ(failed->failure()->get_errorCode(), 2004);
  EXPECT_FALSE(cache()->has(kHotKey));
}

TEST_F(HotList, AnAnswerWithoutEffectsFailsWithoutTheStoredList) {
  // Kept as a text so that the entry can be compared in full after the fetch.
  const std::string stored = testsupport::Envelope(listJson(service_.EffectJson("e2")));
  cache()->save(kHotKey, stored);
  // The service reports success with an empty list. Unlike status 2004, this does not fall back to
  // the cache: the fetch fails with 10002 and the reply's message, the stored entry stays
  // unchanged and no event is reported.
  serve(200, "{\"status_code\":0,\"message\":\"nothing\",\"data\":" + listJson("") + "}");
  auto answer = fetch();
  EXPECT_FALSE(answer->succeeded());
  EXPECT_EQ(answer->failure()->get_errorCode(), 10002);
  EXPECT_EQ(answer->failure()->get_msg(), std::string("nothing"));
  EXPECT_EQ(cache()->queryToValue(kHotKey), stored);
  EXPECT_TRUE(reports_->events().empty());
}

}  // namespace
}  // namespace lookhub::e2e
