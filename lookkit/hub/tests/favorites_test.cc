// Favourites over the loopback effect service: the list request with its panel, the extra
// parameters and the configured attempts; the change request handing back the ids it sent.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"

namespace lookhub::e2e {
namespace {

using ListResponse = std::shared_ptr<model::net::FetchFavoriteListResponse>;
using Ids = std::shared_ptr<std::vector<std::string>>;
using StringMap = std::map<std::string, std::string>;

// Each test scripts the reply for one of the two paths, calls the facade through a helper that
// blocks until the listener has answered, and then compares that answer with the request the
// service recorded. The reply has to be set before the call, because the request goes out as part
// of it. The helpers also check that the answer arrived on the main looper's thread. The facade
// and its configuration come from the fixture, and the retry test swaps both for its own.
constexpr const char* kListPath = "/effect/api/v3/effect/my";
constexpr const char* kChangePath = "/effect/api/v3/effect/favorite";

class Favorites : public FacadeTest {
 protected:
  // A time-out is recorded but does not stop the test: the answer still comes back, then with
  // success false and a null value. A caller has to check succeeded() before it follows the value.
  std::shared_ptr<Answer<ListResponse>> fetchList(const std::optional<std::string>& panel,
                                                  std::shared_ptr<StringMap> extra) {
    auto answer = std::make_shared<Answer<ListResponse>>();
    hub_->get_lookHub()->fetchFavoriteList(panel, std::move(extra), answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
  // Hands over the caller's own list pointer under the fixed panel "p" with no extra parameters,
  // so the caller can compare the answer with the list it still holds.
  std::shared_ptr<Answer<Ids>> change(Ids ids, bool isFavorite) {
    auto answer = std::make_shared<Answer<Ids>>();
    hub_->get_lookHub()->modifyFavoriteList(std::string("p"), ids, isFavorite, nullptr, answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
};

TEST_F(Favorites, ListCarriesThePanelAndGetsLocalPaths) {
  AddEffects(1, 2);
  testsupport::Reply reply;
  // One effect sits in "effects" and the other in "collection", so the local paths are checked for
  // both lists of the response.
  reply.body = "{\"status_code\":0,\"data\":[{\"type\":\"t\",\"effects\":[" +
               service_.EffectJson("e1") + "],\"collection\":[" + service_.EffectJson("e2") +
               "]}]}";
  service_.SetReply(kListPath, reply);
  // The last member is the panel the query must carry: "p" is sent as given, no panel leaves the
  // parameter out, and an extra entry panel=x replaces the argument "p".
  struct Case {
    std::optional<std::string> panel;
    std::shared_ptr<StringMap> extra;
    std::optional<std::string> sent;
  } cases[] = {
      {std::string("p"), nullptr, std::string("p")},
      {std::nullopt, nullptr, std::nullopt},
      {std::string("p"), std::make_shared<StringMap>(StringMap{{"panel", "x"}}), std::string("x")},
  };
  for (const Case& c : cases) {
    auto answer = fetchList(c.panel, c.extra);
    ASSERT_TRUE(answer->succeeded());
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, kListPath);
    EXPECT_EQ(testsupport::EffectService::QueryValue(request, "panel"), c.sent);
    ListResponse response = answer->value();
    ASSERT_EQ(response->get_effect_list()->size(), 1u);
    EXPECT_EQ(response->get_effect_list()->at(0)->get_unzipPath(),
              config_->get_effectDir() + "/e1");
    EXPECT_EQ(response->get_collection_effects()->at(0)->get_unzipPath(),
              config_->get_effectDir() + "/e2");
  }
}

// An answer without favourites is attempted again up to the configured count, then fails.
TEST_F(Favorites, ListWithoutFavouritesIsRetriedThenFails) {
  // The facade from SetUp is shut down and its posted work drained before its configuration is
  // replaced. A new one is needed because the fixture's configuration has a retry count of 1.
  hub_->destroy();
  FlushMainLooper();
  config_ = EffectConfig::Builder()
                .hosts(service_.Host())
                .jsonConverter(std::make_shared<bridge::jsonconverter::IJsonConverter>())
                .effectDir(dir_.Path("fx"))
                .channel(std::string("online"))
                .retryCount(3)
                .build();
  hub_ = std::make_shared<NativeLookHub>(config_);
  // The network function belongs to the facade, so the new one needs it installed again.
  hub_->setNetworkClient(&testsupport::CurlNetworkFunction);
  testsupport::Reply empty;
  // The service reports success here, yet the empty data counts as a failure: the code 10002 does
  // not come from the reply, while the text "none" does.
  empty.body = "{\"status_code\":0,\"message\":\"none\",\"data\":[]}";
  service_.SetReply(kListPath, empty);
  auto answer = fetchList(std::string("p"), nullptr);
  EXPECT_FALSE(answer->succeeded());
  EXPECT_EQ(answer->failure()->get_errorCode(), 10002);
  EXPECT_EQ(answer->failure()->get_msg(), std::optional<std::string>("none"));
  // The configured 3 is the total number of attempts, not three more after the first.
  EXPECT_EQ(service_.CountRequests(kListPath), 3u);
}

TEST_F(Favorites, ChangeHandsBackTheSentIds) {
  testsupport::Reply reply;
  // The reply names "other", which was never sent, so an answer equal to the ids cannot have been
  // read from the reply.
  reply.body = "{\"status_code\":0,\"data\":[\"other\"]}";
  service_.SetReply(kChangePath, reply);
  for (bool isFavorite : {false, true}) {
    Ids ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"11", "12"});
    auto answer = change(ids, isFavorite);
    ASSERT_TRUE(answer->succeeded());
    EXPECT_EQ(*answer->value(), *ids);
    // The host network function forwards only the address: the change arrives without query.
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, kChangePath);
    EXPECT_EQ(request.query, "");
  }
}

TEST_F(Favorites, ChangeFailsWithTheServiceStatus) {
  testsupport::Reply error;
  error.body = "{\"status_code\":2004,\"message\":\"gone\"}";
  service_.SetReply(kChangePath, error);
  auto answer = change(std::make_shared<std::vector<std::string>>(1, "9"), true);
  EXPECT_FALSE(answer->succeeded());
  EXPECT_EQ(answer->failure()->get_errorCode(), 2004);
  EXPECT_EQ(answer->failure()->get_msg(), std::optional<std::string>("gone"));
}

}  // namespace
}  // namespace lookhub::e2e
