// Effects by effect ids and by resource ids over the loopback effect service: the id texts,
// the paths, the whole response with local paths, and the failure code.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"

namespace lookhub::e2e {
namespace {

using Response = std::shared_ptr<model::net::EffectListResponse>;
using Ids = std::shared_ptr<std::vector<std::string>>;

// Both id lookups run through one helper that picks the facade call, waits for the listener and
// checks its thread, so a single table of cases can cover them. The tests compare the recorded
// path and query with the ids passed in, then look at the response or the failure code. The last
// test takes the C callback form instead, where a HostEvents recorder receives pinned objects in
// place of a typed response.
class IdLists : public FacadeTest {
 protected:
  // The ids may be null and are passed on as they are; the null case in the table depends on that.
  std::shared_ptr<Answer<Response>> fetch(bool byEffectIds, Ids ids) {
    auto answer = std::make_shared<Answer<Response>>();
    if (byEffectIds)
      hub_->get_lookHub()->fetchEffectListByEffectIds(ids, nullptr, answer);
    else
      hub_->get_lookHub()->fetchEffectListByResourceIds(ids, nullptr, answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
};

TEST_F(IdLists, IdTextsPathsAndTheWholeResponse) {
  AddEffects(1, 2);
  testsupport::Reply reply;
  // The effects are split between "data" and "collection", as the local path has to be filled in
  // for both lists.
  reply.body = "{\"status_code\":0,\"message\":\"ok\",\"data\":[" + service_.EffectJson("e1") +
               "],\"collection\":[" + service_.EffectJson("e2") + "]}";
  service_.SetReply("/effect/api/v3/effect/list", reply);
  service_.SetReply("/effect/api/v3/effect/listByResourceId", reply);
  // A list is sent as one JSON array text under the key of its call: 11 and 12 become ["11","12"].
  // An empty list is still sent, as [], whereas a null list leaves the parameter out altogether.
  struct Case {
    bool byEffectIds;
    Ids ids;
    const char* path;
    const char* key;
    std::optional<std::string> sent;
  } cases[] = {
      {true, std::make_shared<std::vector<std::string>>(std::vector<std::string>{"11", "12"}),
       "/effect/api/v3/effect/list", "effect_ids", std::string("[\"11\",\"12\"]")},
      {false, std::make_shared<std::vector<std::string>>(std::vector<std::string>{"11", "12"}),
       "/effect/api/v3/effect/listByResourceId", "resource_ids", std::string("[\"11\",\"12\"]")},
      {false, std::make_shared<std::vector<std::string>>(),
       "/effect/api/v3/effect/listByResourceId", "resource_ids", std::string("[]")},
      {true, nullptr, "/effect/api/v3/effect/list", "effect_ids", std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = fetch(c.byEffectIds, c.ids);
    ASSERT_TRUE(answer->succeeded()) << c.path;
    // The helper has waited for the answer, so the newest recorded request is the one this case
    // made.
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(testsupport::EffectService::QueryValue(request, c.key), c.sent) << c.key;
    Response response = answer->value();
    // Asserted before the first element is read, as an empty list would make at(0) throw.
    ASSERT_EQ(response->get_effect_list()->size(), 1u);
    EXPECT_EQ(response->get_effect_list()->at(0)->get_unzipPath(),
              config_->get_effectDir() + "/e1");
    EXPECT_EQ(response->get_collection_list()->at(0)->get_unzipPath(),
              config_->get_effectDir() + "/e2");
  }
}

TEST_F(IdLists, AnErrorStatusFailsWithItsCode) {
  testsupport::Reply error;
  error.body = "{\"status_code\":2004,\"message\":\"gone\"}";
  service_.SetReply("/effect/api/v3/effect/listByResourceId", error);
  // The vector holds one id, "9"; the 1 is its length.
  auto answer = fetch(false, std::make_shared<std::vector<std::string>>(1, "9"));
  EXPECT_FALSE(answer->succeeded());
  EXPECT_EQ(answer->failure()->get_errorCode(), 2004);
}

// The host form hands over the effect list alone, the empty one when a failure has none.
TEST_F(IdLists, HostFormDeliversTheEffectList) {
  AddEffects(1, 1);
  testsupport::Reply reply;
  reply.body =
      "{\"status_code\":0,\"message\":\"ok\",\"data\":[" + service_.EffectJson("e1") + "]}";
  service_.SetReply("/effect/api/v3/effect/listByResourceId", reply);
  auto ids = std::make_shared<core::StringListObject>();
  ids->items() = {"r1"};
  // The recorder's address is the context word of the callbacks, so it has to stay alive until the
  // outcome has arrived; the wait below sees to that.
  HostEvents host;
  hub_->fetchEffectListByResourceIds(ids, nullptr, host.callbacks());
  ASSERT_TRUE(host.waitOutcomes(1));
  // The recorder took its own reference before releasing the pinned word, so the list can still be
  // used here. The cast gives null if the host was handed another type.
  auto list = std::dynamic_pointer_cast<NativeLookHub::EffectListObject>(host.outcome().result);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items().size(), 1u);
  EXPECT_EQ(list->items()[0]->get_id(), "e1");

  testsupport::Reply error;
  error.body = "{\"status_code\":2004,\"message\":\"gone\"}";
  service_.SetReply("/effect/api/v3/effect/listByResourceId", error);
  // A fresh recorder makes the failure its outcome 0; in the first one that place is held by the
  // earlier success.
  HostEvents failed;
  // No id list is passed at all: the call still goes out and ends with the service's status, not
  // with an early return.
  hub_->fetchEffectListByResourceIds(nullptr, nullptr, failed.callbacks());
  ASSERT_TRUE(failed.waitOutcomes(1));
  ASSERT_EQ(failed.outcome().kind, "fail");
  auto empty =
      std::dynamic_pointer_cast<NativeLookHub::EffectListObject>(failed.outcome().argument);
  // The failure callback gets a real list object with no items instead of null, so a host can read
  // it the same way as a result.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items().empty());
  EXPECT_EQ(failed.outcome().failure->get_errorCode(), 2004);
  EXPECT_TRUE(failed.allOnMainLooper());
}

}  // namespace
}  // namespace lookhub::e2e
