// The platform object's request slots through the table against the loopback effect
// service, as a host drives them: a configuration from the builder slots, the platform
// object, the curl network function, the panel's list and one effect's download, every
// outcome on lookkit's main looper with the host's context words.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/table_fixture.h"
#include "lookkit/core/tests/host_fixture.h"

namespace lookkit_capi_test {
namespace {

using lookhub::e2e::HostEvents;

class RequestSlots : public lookhub::e2e::FacadeTest {
 protected:
  // A platform object made only through the table.
  lookkit_kref_lookhub_NativeLookHub TablePlatform() {
    const auto& b = T().lookhub_EffectConfig_Builder;
    lookkit_kref_lookhub_EffectConfig_Builder builder = b.Builder();
    Release(b.hosts(builder, service_.Host().c_str()).pinned);
    Release(b.effectDir(builder, dir_.Path("table").c_str()).pinned);
    Release(b.retryCount(builder, 1).pinned);
    lookkit_kref_lookhub_EffectConfig config = b.build(builder);
    lookkit_kref_lookhub_NativeLookHub platform = T().lookhub_NativeLookHub.NativeLookHub(config);
    Release(config.pinned);
    Release(builder.pinned);
    T().lookhub_NativeLookHub.setNetworkClient(
        platform, reinterpret_cast<void*>(&testsupport::CurlNetworkFunction));
    return platform;
  }
};

TEST_F(RequestSlots, ListThenEffectThroughTheTable) {
  service_.SetPanel("p", std::string("1"), AddEffects(1, 2));
  const auto& hub = T().lookhub_NativeLookHub;
  lookkit_kref_lookhub_NativeLookHub platform = TablePlatform();
  auto onSuccess = reinterpret_cast<void*>(&HostEvents::OnSuccess);
  auto onFailure = reinterpret_cast<void*>(&HostEvents::OnFailure);

  HostEvents listed;
  hub.uniformFetchEffectList(platform, "p", false, onSuccess, &listed, &listed, onFailure, &listed,
                             &listed);
  ASSERT_TRUE(listed.waitOutcomes(1));
  ASSERT_EQ(listed.outcome().kind, "success");
  auto answer =
      std::dynamic_pointer_cast<lookhub::model::EffectChannelResponse>(listed.outcome().result);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->get_all_category_effects()->size(), 2u);
  std::shared_ptr<lookhub::model::Effect> effect = answer->get_all_category_effects()->at(0);
  ASSERT_TRUE(effect);

  lookkit_kref_lookhub_model_Effect handle{lookhub::core::pin(effect)};
  EXPECT_FALSE(hub.isEffectDownloaded(platform, handle));
  HostEvents fetched;
  hub.fetchEffect(platform, handle, onSuccess, &fetched, &fetched,
                  reinterpret_cast<void*>(&HostEvents::OnProgress), &fetched, onFailure, &fetched,
                  &fetched);
  ASSERT_TRUE(fetched.waitOutcomes(1));
  EXPECT_EQ(fetched.outcome().kind, "success");
  EXPECT_TRUE(hub.isEffectDownloaded(platform, handle));
  EXPECT_TRUE(listed.allOnMainLooper());
  EXPECT_TRUE(fetched.allOnMainLooper());

  // The plain list fetch reports through the failure callback when the panel is unknown.
  HostEvents missing;
  hub.fetchEffectList(platform, "nowhere", false, onSuccess, &missing, &missing, onFailure,
                      &missing, &missing);
  ASSERT_TRUE(missing.waitOutcomes(1));
  EXPECT_EQ(missing.outcome().kind, "fail");

  hub.destroy(platform);
  lookhub::e2e::FlushMainLooper();
  Release(handle.pinned);
  Release(platform.pinned);
}

}  // namespace
}  // namespace lookkit_capi_test
