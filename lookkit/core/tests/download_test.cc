// Effect downloads through the facade, the loopback effect service and the curl network
// function: progress, merged requests, failures, lists, and the downloaded-list query.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/core/error_constants.h"
#include "lookkit/core/look_hub.h"
#include "lookkit/core/tests/host_fixture.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/storage/cache.h"

namespace lookhub::e2e {
namespace {

using Channel = LookHub::Channel;

class Downloads : public FacadeTest {
 protected:
  // The same cache object the config holds, so a test can plant an entry and have the hub find it.
  std::shared_ptr<cache::ICache> cache() { return config_->get_cache()->get(); }
  // The effect as the service describes it.
  std::shared_ptr<model::Effect> record(const std::string& id) {
    // Decoded locally from the service's JSON, so a test gets an effect without a list request
    // that would add to the request count.
    return model::json::decodeFromString<model::Effect>(service_.EffectJson(id));
  }
  size_t fileRequests() {
    size_t count = 0;
    // Searching backwards from position 0 can match only at the start: "/files/a" counts,
    // "/x/files/a" does not.
    for (const testsupport::RecordedRequest& request : service_.Requests())
      count += request.path.rfind("/files/", 0) == 0 ? 1 : 0;
    return count;
  }
};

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
  // The failure must come from checking the id itself, as nothing was sent to the service.
  EXPECT_EQ(service_.Requests().size(), 0u);
  // Joined to a folder directly under dir_, the id "../x" would name dir_/x and its archive
  // dir_/x.zip, so neither may have content.
  EXPECT_TRUE(testsupport::ReadFile(dir_.Path("x")).empty());
  EXPECT_TRUE(testsupport::ReadFile(dir_.Path("x.zip")).empty());
  EXPECT_TRUE(host.allOnMainLooper());
}

TEST_F(Downloads, DownloadedListKeepsOnlyTheEffectsInTheCache) {
  service_.SetPanel("p", std::string("1"), AddEffects(1, 3), {{"all", {"e1", "e2", "e3"}}});
  HostEvents host;
  // The list must be fetched first, because the downloaded-list query works from the panel's
  // stored answer.
  hub_->fetchEffectList("p", false, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  // Puts e2 in the cache without a download, so of e1, e2 and e3 it alone counts as downloaded.
  cache()->save("e2", "unpacked");
  auto answer = std::make_shared<Answer<Channel>>();
  hub_->get_lookHub()->fetchDownloadedEffectList(std::string("p"), answer);
  ASSERT_TRUE(answer->wait());
  ASSERT_TRUE(answer->succeeded());
  const Channel downloaded = answer->value();
  ASSERT_EQ(downloaded->get_all_category_effects()->size(), 1u);
  EXPECT_EQ(downloaded->get_all_category_effects()->at(0)->get_id(), "e2");
  // The category stays, but its own list is filtered too: from three effects down to e2.
  ASSERT_EQ(downloaded->get_category_responses()->size(), 1u);
  const auto& total = downloaded->get_category_responses()->at(0)->get_total_effects();
  ASSERT_EQ(total->size(), 1u);
  EXPECT_EQ(total->at(0)->get_id(), "e2");
  EXPECT_EQ(answer->thread(), MainLooperThread());

  // No list was ever fetched for this panel, so the query fails instead of answering with an empty
  // channel.
  auto never = std::make_shared<Answer<Channel>>();
  hub_->get_lookHub()->fetchDownloadedEffectList(std::string("never"), never);
  ASSERT_TRUE(never->wait());
  EXPECT_EQ(never->failure()->get_errorCode(), ErrorConstants::CODE_INVALID_EFFECT_CACHE);
}

}  // namespace
}  // namespace lookhub::e2e
