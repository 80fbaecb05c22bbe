// VelaWrapper over the loopback engine in the test process: the environment taken from the
// configuration, the device managers, the join state and its refusals, the encoder
// configuration as the engine receives it, and the listeners after stopRtc.
#include "pagehost/rtc/vela_wrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"
#include "velartc/vela_loopback.h"

namespace {

class VelaWrapperTest : public testing::Test {
 protected:
  VelaWrapperTest() {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    WriteConfig("");
  }
  ~VelaWrapperTest() override { VelaLoopback_SetFailure("joinChannel", 0); }

  void WriteConfig(const std::string& members) {
    program_.WriteFile("config.json",
                       "{\"debug\": true" + (members.empty() ? "" : ", " + members) + "}");
    util::LoadConfig(true);
  }
  // initialize with the recorder as listener, then configure (creates the engine).
  void Configure(const std::string& uid) {
    wrapper_.setListener(&recorder_, nullptr, &recorder_);
    ASSERT_EQ(wrapper_.initialize("app"), 0);
    ASSERT_EQ(wrapper_.configureEngine("t", "c", uid, 1), 0);
    ASSERT_NE(wrapper_.engine(), nullptr);
  }
  bool WaitJoinState(int32_t state) {
    for (int i = 0; i < 500 && wrapper_.join_state() != state; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return wrapper_.join_state() == state;
  }

  velatest::EngineEnv engine_env_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  velatest::Recorder recorder_;
  VelaWrapper wrapper_;
};

TEST_F(VelaWrapperTest, WithoutAnEngineOperationsAnswerMinusOne) {
  EXPECT_FALSE(wrapper_.IsForwarding());
  EXPECT_EQ(wrapper_.joinChannel(), -1);
  EXPECT_EQ(wrapper_.leaveChannel(), -1);
  EXPECT_EQ(wrapper_.muteLocalAudioStream(true), -1);
  EXPECT_EQ(wrapper_.setVideoEncoderConfiguration(1, 2, 3, 4), -1);
  EXPECT_EQ(wrapper_.getAudioPlaybackVolume(), -1);
  EXPECT_EQ(wrapper_.getAudioRecordingVolume(), -1);
  EXPECT_EQ(wrapper_.startEchoTestWithInterval(3), 0);
  EXPECT_EQ(wrapper_.stopAudioMixing(), 0);
  EXPECT_EQ(wrapper_.GetVersion(nullptr), nullptr);
  EXPECT_TRUE(wrapper_.getVideoDevices().empty());
  EXPECT_EQ(wrapper_.setLogFileSize(5), -1);
  EXPECT_EQ(wrapper_.setLogFilter(1), 0);
}

TEST_F(VelaWrapperTest, EnvironmentComesFromTheConfiguration) {
  const struct {
    const char* config;
    int32_t mode;
  } cases[] = {{R"("environment_mode": "stg")", 1},
               {R"("environment_mode": "online")", 0},
               {R"("environment_mode": "")", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    // A mode set before the engine is made is replaced by the configuration's.
    wrapper_.setEnvironmentMode("kEnvProduct");
    Configure("student");
    EXPECT_EQ(wrapper_.environment_mode(), c.mode);
    wrapper_.stopRtc(1);
    EXPECT_EQ(wrapper_.engine(), nullptr);
  }
}

TEST_F(VelaWrapperTest, NullDeviceManagers) {
  Configure("student");
  EXPECT_EQ(wrapper_.getAudioPlaybackDevices().size(), 2u);
  VelaLoopback_SetFailure("audioDeviceManager", 1);
  EXPECT_EQ(wrapper_.getAudioPlaybackVolume(), -1);
  EXPECT_EQ(wrapper_.getAudioRecordingVolume(), 0);
  EXPECT_EQ(wrapper_.setAudioPlaybackVolume(10), -1);
  EXPECT_TRUE(wrapper_.getAudioRecordingDevices().empty());
  VelaLoopback_SetFailure("audioDeviceManager", 0);
  EXPECT_EQ(wrapper_.setAudioPlaybackVolume(10), 0);
  EXPECT_EQ(wrapper_.getAudioPlaybackVolume(), 10);
}

TEST_F(VelaWrapperTest, JoinStateRefusalsAndLoopbackTest) {
  VELA_SKIP_WITHOUT_SHM(1);
  Configure("student");
  EXPECT_EQ(wrapper_.StartAudioDeviceLoopbackTest(100), 0);
  EXPECT_EQ(wrapper_.StopAudioDeviceLoopbackTest(), 0);
  // A join the engine refuses leaves the state idle, so the next join is not refused.
  VelaLoopback_SetFailure("joinChannel", -6);
  EXPECT_EQ(wrapper_.joinChannel(), -6);
  EXPECT_EQ(wrapper_.join_state(), 0);
  VelaLoopback_SetFailure("joinChannel", 0);
  ASSERT_EQ(wrapper_.joinChannel(), 0);
  ASSERT_TRUE(WaitJoinState(2));
  EXPECT_EQ(wrapper_.joinChannel(), -1);
  EXPECT_EQ(wrapper_.StartAudioDeviceLoopbackTest(100), -1);
  EXPECT_EQ(wrapper_.StopAudioDeviceLoopbackTest(), -1);
  EXPECT_EQ(wrapper_.leaveChannel(), 0);
  EXPECT_EQ(wrapper_.join_state(), 0);
  EXPECT_EQ(wrapper_.leaveChannel(), -1);
  // release ends the call with the engine.
  ASSERT_EQ(wrapper_.joinChannel(), 0);
  EXPECT_EQ(wrapper_.release(), 0);
  EXPECT_EQ(wrapper_.join_state(), 0);
  EXPECT_EQ(wrapper_.engine(), nullptr);
}

TEST_F(VelaWrapperTest, EncoderConfigurationReachesTheEngineWithItsFixedFields) {
  Configure("student");
  EXPECT_EQ(wrapper_.setVideoEncoderConfiguration(1280, 720, 30, 1500), 0);
  const std::string log = velatest::CallLogOf(wrapper_.engine());
  EXPECT_NE(log.find("[1280,720,30,1500,0,1],true"), std::string::npos) << log;
}

TEST_F(VelaWrapperTest, EventsPassUntilStopRtcClearsTheListeners) {
  Configure("student");
  velartc::IVelaRtcEngine* engine = wrapper_.engine();
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnUserJoined", R"({"uid": "t", "elapsed": 1})"), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine, 10000), 0);
  EXPECT_TRUE(recorder_.Find("UserJoined", "t", nullptr));
  // Join success sets the join state even without a join call.
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnJoinChannelSuccess",
                                     R"({"channel": "c", "uid": "student", "elapsed": 1})"),
            0);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine, 10000), 0);
  EXPECT_EQ(wrapper_.join_state(), 2);
  // removeListener clears only what it is given.
  wrapper_.removeListener(nullptr, nullptr, nullptr);
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnUserOffline", R"({"uid": "t", "reason": 0})"), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine, 10000), 0);
  EXPECT_TRUE(recorder_.Find("UserOffline", "t", nullptr));
  recorder_.Mark("stop");
  wrapper_.stopRtc(1);
  recorder_.Close();
  EXPECT_EQ(wrapper_.engine(), nullptr);
  // An event still on its way from an engine thread finds no listener.
  wrapper_.OnUserJoined("late", 1);
  wrapper_.OnLeaveChannel(velartc::RtcStats{});
  EXPECT_EQ(recorder_.late(), 0);
  EXPECT_FALSE(recorder_.Find("UserJoined", "late", nullptr));
  // A second stopRtc only logs.
  wrapper_.stopRtc(1);
}

TEST_F(VelaWrapperTest, EffectOperationsReachTheEngineEffectInterface) {
  float x = 0, y = 0;
  EXPECT_EQ(wrapper_.startHandDetect(0, 300), -1);
  EXPECT_EQ(wrapper_.infoStickerGetPosition(1, &x, &y, 0), -1);
  Configure("student");
  EXPECT_EQ(wrapper_.effectEngineCall(1, 2), 0);
  wrapper_.enableEffect(true);
  wrapper_.updateNode("beauty", "smooth", 0.5f);
  const char* nodes[] = {"a", "b"};
  wrapper_.setEffectNodes(nodes, 2);
  const std::string log = velatest::CallLogOf(wrapper_.engine());
  EXPECT_NE(log.find(R"("op":"enableEffect")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("op":"updateNode")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("op":"setEffectNodes")"), std::string::npos) << log;
  EXPECT_EQ(wrapper_.getNodeValue("beauty", "smooth"), -1.0f);
  EXPECT_EQ(wrapper_.infoStickerAdd("panel", "effect", 0), -1);
}

}  // namespace
