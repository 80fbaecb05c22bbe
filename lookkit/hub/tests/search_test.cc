// Effect search over the loopback effect service: the query, the effects' local fields,
// and the failure of an answer without effects.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"

namespace lookhub::e2e {
namespace {

using Response = std::shared_ptr<model::net::SearchEffectResponse>;
using StringMap = std::map<std::string, std::string>;

// Both tests replace the reply under this path, so each search gets the reply set last.
constexpr const char* kPath = "/effect/api/search";

class Search : public FacadeTest {
 protected:
  // Searches panel "p" for "k" with count 10 and cursor 0, so that the extra parameters are all
  // that varies. It waits for the answer and checks its thread, but leaves success or failure to
  // the caller.
  std::shared_ptr<Answer<Response>> search(std::shared_ptr<StringMap> extra) {
    auto answer = std::make_shared<Answer<Response>>();
    hub_->get_lookHub()->searchEffect("p", "k", 10, 0, std::move(extra), answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
};

TEST_F(Search, QueryAndTheEffectsLocalFields) {
  // Registers e1 to e3 before EffectJson is asked to describe them in the reply.
  AddEffects(1, 3);
  testsupport::Reply reply;
  reply.body = "{\"status_code\":0,\"has_more\":true,\"cursor\":10,\"effects\":[" +
               service_.EffectJson("e1") + "],\"collection\":[" + service_.EffectJson("e2") +
               "],\"bind_effects\":[" + service_.EffectJson("e3") + "]}";
  service_.SetReply(kPath, reply);
  struct Case {
    std::shared_ptr<StringMap> extra;
    // The count expected in the request: the argument 10 stands when there are no extras, and an
    // extra "count" of 5 takes its place.
    const char* count;
  } cases[] = {
      {nullptr, "10"},
      {std::make_shared<StringMap>(StringMap{{"count", "5"}}), "5"},
  };
  for (const Case& c : cases) {
    auto answer = search(c.extra);
    ASSERT_TRUE(answer->succeeded());
    // The last request is the one of this round, as search() has already waited for its answer.
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, kPath);
    using testsupport::EffectService;
    EXPECT_EQ(EffectService::QueryValue(request, "panel"), std::optional<std::string>("p"));
    EXPECT_EQ(EffectService::QueryValue(request, "keyword"), std::optional<std::string>("k"));
    EXPECT_EQ(EffectService::QueryValue(request, "cursor"), std::optional<std::string>("0"));
    EXPECT_EQ(EffectService::QueryValue(request, "count"), std::optional<std::string>(c.count));
    Response response = answer->value();
    EXPECT_TRUE(response->get_has_more());
    // The order matters: n counts from 1 across the three lists, so e1 is expected in the effects,
    // e2 in the collection and e3 in the bound effects.
    const model::RecordListRef<model::Effect> lists[] = {
        response->get_effect_list(), response->get_collection_list(), response->get_bind_effects()};
    int n = 1;
    for (const auto& list : lists) {
      ASSERT_EQ(list->size(), 1u);
      EXPECT_EQ(list->at(0)->get_unzipPath(),
                config_->get_effectDir() + "/e" + std::to_string(n++));
      // The expected panel is the one passed to the search.
      EXPECT_EQ(list->at(0)->get_panel(), "p");
    }
  }
}

TEST_F(Search, NoEffectsOrAnErrorStatusFail) {
  struct Case {
    const char* body;
    // A status of 0 with an empty effect list gives 10014, while an error status such as 2004
    // becomes the code itself. In both cases the service's message reaches the caller.
    int32_t code;
    const char* message;
  } cases[] = {
      {"{\"status_code\":0,\"message\":\"nothing\",\"effects\":[]}", 10014, "nothing"},
      {"{\"status_code\":2004,\"message\":\"gone\"}", 2004, "gone"},
  };
  for (const Case& c : cases) {
    testsupport::Reply reply;
    reply.body = c.body;
    service_.SetReply(kPath, reply);
    auto answer = search(nullptr);
    EXPECT_FALSE(answer->succeeded()) << c.body;
    EXPECT_EQ(answer->failure()->get_errorCode(), c.code);
    EXPECT_EQ(answer->failure()->get_msg(), std::optional<std::string>(c.message));
  }
}

}  // namespace
}  // namespace lookhub::e2e
