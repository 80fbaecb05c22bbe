// Used stickers over the loopback effect service: the query with and without extra
// parameters, the whole response with local paths, an empty list, and an error status.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"

namespace lookhub::e2e {
namespace {

using Response = std::shared_ptr<model::net::EffectListResponse>;
using StringMap = std::map<std::string, std::string>;

constexpr const char* kPath = "/effect/api/user/usedSticker";

class UsedStickers : public FacadeTest {
 protected:
  std::shared_ptr<Answer<Response>> query(std::shared_ptr<StringMap> extra) {
    auto answer = std::make_shared<Answer<Response>>();
    hub_->get_lookHub()->queryVideoUsedStickers(std::move(extra), answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
};

TEST_F(UsedStickers, TheWholeResponseWithLocalPaths) {
  AddEffects(1, 2);
  testsupport::Reply reply;
  reply.body = "{\"status_code\":0,\"url_prefix\":[\"https://cdn/\"],\"data\":[" +
               service_.EffectJson("e1") + "],\"collection\":[" + service_.EffectJson("e2") + "]}";
  service_.SetReply(kPath, reply);
  // A null map and an empty one give the same query; a present key is added.
  std::string queries[3];
  const std::shared_ptr<StringMap> extras[] = {
      nullptr, std::make_shared<StringMap>(),
      std::make_shared<StringMap>(StringMap{{"video", "v1"}})};
  for (int i = 0; i < 3; ++i) {
    auto answer = query(extras[i]);
    ASSERT_TRUE(answer->succeeded());
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, kPath);
    queries[i] = request.query;
    Response response = answer->value();
    ASSERT_EQ(response->get_effect_list()->size(), 1u);
    EXPECT_EQ(response->get_effect_list()->at(0)->get_unzipPath(),
              config_->get_effectDir() + "/e1");
    EXPECT_EQ(response->get_collection_list()->at(0)->get_unzipPath(),
              config_->get_effectDir() + "/e2");
    ASSERT_EQ(response->get_url_prefix()->size(), 1u);
    EXPECT_EQ(response->get_url_prefix()->at(0), "https://cdn/");
  }
  EXPECT_EQ(queries[0], queries[1]);
  EXPECT_EQ(queries[2], queries[0] + "&video=v1");
}

// An empty list is an answer like any other; an error status fails with its code.
TEST_F(UsedStickers, EmptyListSucceedsAndAnErrorStatusFails) {
  testsupport::Reply empty;
  empty.body = "{\"status_code\":0,\"message\":\"none\",\"data\":[]}";
  service_.SetReply(kPath, empty);
  auto listed = query(nullptr);
  ASSERT_TRUE(listed->succeeded());
  EXPECT_TRUE(listed->value()->get_effect_list()->empty());

  testsupport::Reply error;
  error.body = "{\"status_code\":2004,\"message\":\"gone\"}";
  service_.SetReply(kPath, error);
  auto failed = query(nullptr);
  EXPECT_FALSE(failed->succeeded());
  EXPECT_EQ(failed->failure()->get_errorCode(), 2004);
  EXPECT_EQ(failed->failure()->get_msg(), std::optional<std::string>("gone"));
}

}  // namespace
}  // namespace lookhub::e2e
