// The platform object's slots that answer directly: its constructor from a configuration,
// the host services it installs, the downloaded-state questions and the clean-up calls.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/table_fixture.h"

namespace lookkit_capi_test {
namespace {

std::string g_unzipped;

int32_t RecordingUnzip(const char* zipPath, const char* destination) {
  g_unzipped = std::string(zipPath) + " -> " + destination;
  return 7;
}

// One outcome of a request made through the table, whichever callback brings it.
class Outcome {
 public:
  static void OnSuccess(void* result, void* ctx1, void* /*ctx2*/) {
    Release(result);
    static_cast<Outcome*>(ctx1)->Arrive();
  }
  static void OnFailure(void* argument, void* failure, void* ctx1, void* /*ctx2*/) {
    Release(argument);
    Release(failure);
    static_cast<Outcome*>(ctx1)->Arrive();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return arrived_; });
  }

 private:
  void Arrive() {
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_ = true;
    arrived_cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable arrived_cv_;
  bool arrived_ = false;
};

class FacadeSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/lk_capi_facade_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    const auto& b = T().lookhub_EffectConfig_Builder;
    lookkit_kref_lookhub_EffectConfig_Builder builder = b.Builder();
    Release(b.effectDir(builder, folder_.c_str()).pinned);
    // Nothing listens there: no request of these tests reaches the network.
    Release(b.hosts(builder, "http://127.0.0.1:9").pinned);
    config_ = b.build(builder);
    Release(builder.pinned);
  }
  void TearDown() override {
    Release(config_.pinned);
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  std::string folder_;
  lookkit_kref_lookhub_EffectConfig config_{};
};

TEST_F(FacadeSlots, ConstructsFromAConfigurationAndAnswersDirectly) {
  const auto& hub = T().lookhub_NativeLookHub;
  lookkit_kref_lookhub_NativeLookHub platform = hub.NativeLookHub(config_);
  ASSERT_TRUE(T().helpers.IsInstance(platform.pinned, hub._type()));

  // Without an unzip function the test unzip answers -1; with one it is forwarded.
  EXPECT_EQ(hub.unzipTest(platform, "a.zip", "/out"), -1);
  hub.setFileUnzipper(platform, reinterpret_cast<void*>(&RecordingUnzip));
  EXPECT_EQ(hub.unzipTest(platform, "a.zip", "/out"), 7);
  EXPECT_EQ(g_unzipped, "a.zip -> /out");

  lookkit_kref_lookhub_model_Effect effect = EffectFromNothing();
  EXPECT_FALSE(hub.isEffectDownloaded(platform, effect));
  EXPECT_FALSE(hub.isEffectDownloading(platform, effect));
  hub.deleteEffect(platform, {nullptr});
  hub.clearCache(platform, nullptr);
  hub.clearEffects(platform);
  // The clearing runs on the platform's task thread, which empties the effect folder and
  // opens it anew. A cache read committed after it ends after it: only then may the folder
  // be removed, or the clearing makes it again once it is gone.
  Outcome cached;
  hub.fetchEffectListFromCache(platform, "p", reinterpret_cast<void*>(&Outcome::OnSuccess), &cached,
                               &cached, reinterpret_cast<void*>(&Outcome::OnFailure), &cached,
                               &cached);
  EXPECT_TRUE(cached.Wait());
  hub.destroy(platform);
  Release(effect.pinned);
  Release(platform.pinned);
}

TEST_F(FacadeSlots, NullArgumentsCallNothing) {
  const auto& hub = T().lookhub_NativeLookHub;
  EXPECT_EQ(hub.NativeLookHub({nullptr}).pinned, nullptr);
  EXPECT_FALSE(hub.isEffectDownloaded({nullptr}, {nullptr}));
  EXPECT_EQ(hub.unzipTest({nullptr}, "a.zip", "/out"), 0);
}

// The objects of the network exchange a host can make or reach without a request.
TEST(ExchangeSlots, UtilitiesHoldersAndTags) {
  const auto& network = T().lookhub_NativeNetworkUtil;
  lookkit_kref_lookhub_NativeNetworkUtil networkUtil = network._instance();
  ASSERT_TRUE(T().helpers.IsInstance(networkUtil.pinned, network._type()));
  EXPECT_EQ(network.downloadFile(networkUtil, "http://127.0.0.1:9/x.zip", "/nonexistent/x"), 0);

  const auto& platform = T().lookhub_NativePlatformUtil;
  lookkit_kref_lookhub_NativePlatformUtil platformUtil = platform._instance();
  lookkit_kref_lookhub_bridge_jsonconverter_IJsonConverter first =
      platform.constructDefaultJsonConverter(platformUtil);
  lookkit_kref_lookhub_bridge_jsonconverter_IJsonConverter second =
      platform.constructDefaultJsonConverter(platformUtil);
  EXPECT_NE(first.pinned, nullptr);
  EXPECT_NE(second.pinned, nullptr);

  const auto& holder = T().lookhub_NativeLookHub_ErrorMsgHolder;
  lookkit_kref_lookhub_NativeLookHub_ErrorMsgHolder errors = holder.ErrorMsgHolder();
  EXPECT_TRUE(T().helpers.IsInstance(errors.pinned, holder._type()));
  lookkit_kref_tessel_foundation_concurrent_SharedReference message = holder.get_errorMsg(errors);
  EXPECT_NE(message.pinned, nullptr);
  EXPECT_EQ(holder.get_errorMsg({nullptr}).pinned, nullptr);

  const auto& hubCompanion = T().lookhub_NativeLookHub_Companion;
  lookkit_kref_lookhub_NativeLookHub_Companion hubStatics = hubCompanion._instance();
  EXPECT_EQ(Take(hubCompanion.get_TAG(hubStatics)), "NativeLookHub");
  const auto& streamCompanion = T().lookhub_WritableByteReadStream_Companion;
  lookkit_kref_lookhub_WritableByteReadStream_Companion streamStatics = streamCompanion._instance();
  EXPECT_EQ(Take(streamCompanion.get_TAG(streamStatics)), "WritableByteReadStream");
  // No buffer, no stream.
  EXPECT_EQ(T().lookhub_WritableByteReadStream.WritableByteReadStream({nullptr}).pinned, nullptr);

  for (void* p : {networkUtil.pinned, platformUtil.pinned, first.pinned, second.pinned,
                  errors.pinned, message.pinned, hubStatics.pinned, streamStatics.pinned})
    Release(p);
}

}  // namespace
}  // namespace lookkit_capi_test
