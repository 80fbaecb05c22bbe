// VelaWrapper over the loopback engine in the test process: the environment taken from the
// configuration, the device managers, the join state and its refusals, the encoder
// configuration as the engine receives it, and the listeners after stopRtc.
#include "pagehost/rtc/vela_wrapper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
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

// A listener that stops the engine's event thread in the n-th OnConnectionStateChanged of
// a state until the test lets it go, so the test can call the wrapper at a known point of
// the engine's events.
class HoldingListener : public velatest::Recorder {
 public:
  // Arms the next hold; a hold under way is not let go by it.
  void HoldAt(int state, int occurrence) {
    std::lock_guard<std::mutex> lock(holdMutex_);
    holdState_ = state;
    holdOccurrence_ = occurrence;
    held_ = false;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(holdMutex_);
    return holdChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  // Lets the event thread go on.
  void Release() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    releases_++;
    holdChanged_.notify_all();
  }
  // Lets it go and holds it no more.
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    holdState_ = -1;
    releases_++;
    holdChanged_.notify_all();
  }
  void OnConnectionStateChanged(int state, int reason) override {
    Recorder::OnConnectionStateChanged(state, reason);
    std::unique_lock<std::mutex> lock(holdMutex_);
    if (++seen_[state] != holdOccurrence_ || state != holdState_)
      return;
    held_ = true;
    holdChanged_.notify_all();
    const int ticket = releases_;
    holdChanged_.wait(lock, [&] { return releases_ != ticket; });
  }

 private:
  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  std::map<int, int> seen_;
  int holdState_ = -1;
  int holdOccurrence_ = 0;
  int releases_ = 0;
  bool held_ = false;
};

// The page joins, leaves and joins again (or leaves again) faster than the engine's events
// arrive: the events of the first join and leave neither refuse the page's next call nor
// leave the wrapper's state at odds with the engine.
class VelaWrapperChurnTest : public VelaWrapperTest {
 protected:
  static constexpr int kConnecting = 2;
  static constexpr int kConnected = 3;
  void SetUp() override {
    wrapper_.setListener(&listener_, nullptr, &listener_);
    ASSERT_EQ(wrapper_.initialize("app"), 0);
    ASSERT_EQ(wrapper_.configureEngine("t", "c", "student", 1), 0);
    ASSERT_NE(wrapper_.engine(), nullptr);
  }
  void TearDown() override {
    listener_.ReleaseAll();
    wrapper_.stopRtc(1);  // before the listener goes
  }
  // Joins and leaves with every event of the join held back, then holds the event thread
  // next at the |occurrence|-th change to |state|, lets it go and waits for that hold.
  void JoinLeaveThenRunEventsTo(bool joinAgain, int state, int occurrence) {
    listener_.HoldAt(kConnecting, 1);
    ASSERT_EQ(wrapper_.joinChannel(), 0);
    ASSERT_TRUE(listener_.WaitHeld());
    ASSERT_EQ(wrapper_.leaveChannel(), 0);
    if (joinAgain) {
      ASSERT_EQ(wrapper_.joinChannel(), 0);
    }
    listener_.HoldAt(state, occurrence);
    listener_.Release();
    ASSERT_TRUE(listener_.WaitHeld());
  }
  HoldingListener listener_;
};

TEST_F(VelaWrapperChurnTest, JoinAgainWhileTheFirstJoinsEventsAreOnTheirWay) {
  VELA_SKIP_WITHOUT_SHM(1);
  // The first join's success is passed on; its leave's answer is still queued.
  ASSERT_NO_FATAL_FAILURE(JoinLeaveThenRunEventsTo(false, kConnected, 1));
  EXPECT_EQ(wrapper_.joinChannel(), 0);
  listener_.Release();
  ASSERT_EQ(VelaLoopback_WaitIdle(wrapper_.engine(), 10000), 0);
  EXPECT_EQ(wrapper_.join_state(), 2);
  EXPECT_EQ(wrapper_.leaveChannel(), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(wrapper_.engine(), 10000), 0);
  EXPECT_EQ(wrapper_.join_state(), 0);
}

TEST_F(VelaWrapperChurnTest, LeaveAgainWhileTheFirstLeavesAnswerIsOnItsWay) {
  VELA_SKIP_WITHOUT_SHM(1);
  // The first join's and leave's events pass; the second join's are queued.
  ASSERT_NO_FATAL_FAILURE(JoinLeaveThenRunEventsTo(true, kConnecting, 2));
  // The page leaves its second join: the engine is left, not kept in the class.
  EXPECT_EQ(wrapper_.leaveChannel(), 0);
  listener_.Release();
  ASSERT_EQ(VelaLoopback_WaitIdle(wrapper_.engine(), 10000), 0);
  EXPECT_EQ(wrapper_.join_state(), 0);
  EXPECT_EQ(velatest::RoomsInNamespace(), 0);
  // And the page can join once more.
  EXPECT_EQ(wrapper_.joinChannel(), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(wrapper_.engine(), 10000), 0);
  EXPECT_EQ(wrapper_.join_state(), 2);
}
