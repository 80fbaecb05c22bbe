// The real-time extension's method table and its operations on the loopback engine, in
// the test process: argument checks and answers, the owner rule, the operations' results
// and reports, the environment and host settings, and the join-state mends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/rtc/tests/vela_extension_test_support.h"
#include "velartc/vela_loopback.h"

namespace velaext_test {
namespace {

using MethodTableTest = VelaExtensionTest;

// No engine exists in this test, so a row with code 0 and ret "-1" means that the arguments passed
// the check and the operation itself then failed. Code 2 is a refusal of the arguments, code 1 a
// method name the table does not have.
TEST_F(MethodTableTest, ChecksArgumentsAndAnswers) {
  // Names match by case: "getVersion" answers while "GetVersion" is unknown. Numbers are checked
  // by value, so 1.0 passes as an integer and 1.5 does not; a flag must be a real boolean, and 1
  // or 0 is refused. Extra members are ignored, missing ones are not. joinChannel takes no
  // arguments, so even text that is not JSON gets through to it.
  const struct {
    const char* method;
    const char* args;
    int error_code;   // 0: success
    const char* ret;  // the answer's "ret" on success
  } cases[] = {
      {"setClientRole", R"({"role": 1.0})", 0, "-1"},
      {"setClientRole", R"({"role": 2, "other": [1]})", 0, "-1"},
      {"setClientRole", R"({"role": 1.5})", 2, nullptr},
      {"setClientRole", R"({"role": "1"})", 2, nullptr},
      {"setClientRole", R"({})", 2, nullptr},
      {"setClientRole", R"([{"role": 1}])", 2, nullptr},
      {"muteLocalAudioStream", R"({"mute": 1})", 2, nullptr},
      {"muteLocalAudioStream", R"({"mute": true})", 0, "-1"},
      {"GetVersion", "{}", 1, nullptr},
      {"initLookHub", "{}", 1, nullptr},
      {"setListener", "{}", 1, nullptr},
      {"joinChannel", "not json at all", 0, "-1"},
      {"startEchoTestWithInterval", R"({"interval": 10})", 2, nullptr},
      {"startEchoTestWithInterval", R"({"inerval": 10})", 0, "0"},
      {"setVideoEncoderConfiguration", R"({"width": 640, "height": 360, "fps": 15})", 2, nullptr},
      {"configureEngine", R"({"token": "t", "channel": "c", "uid": 7, "render_id": 1})", 2,
       nullptr},
      {"getVersion", "", 0, "\"\""},
      {"setLogFile", R"({"filePath": "/tmp/x"})", 0, "-1"},
      {"setLogFilter", R"({"filter": 1})", 0, "0"},
      // The page's microphone and camera switches carry their flag.
      {"enableLocalVideo", R"({"enabled": false})", 0, "-1"},
      {"enableLocalAudio", R"({"enabled": true})", 0, "-1"},
      {"enableLocalVideo", R"({"enabled": 0})", 2, nullptr},
      {"enableLocalAudio", R"({})", 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args);
    RecordingCallback answer = Call(c.method, c.args);
    ASSERT_EQ(answer.answers, 1);
    if (c.error_code) {
      EXPECT_TRUE(answer.error);
      EXPECT_EQ(answer.error_code, c.error_code);
      // A refusal for arguments hands the request text back unchanged, {"role": 1.5} for example,
      // while an unknown method answers with empty text.
      EXPECT_EQ(answer.text, c.error_code == 2 ? std::string(c.args) : std::string());
    } else {
      EXPECT_FALSE(answer.error);
      EXPECT_EQ(Member(answer.text, "ret"), c.ret) << answer.text;
    }
  }
  // A configuration refused for its arguments leaves the owner as it was.
  EXPECT_EQ(vela_->owner_render_id(), -1);
  // Pins the size of the method table: adding or removing a method has to change this number too.
  EXPECT_EQ(vela_->method_count(), 87u);
}

TEST_F(MethodTableTest, ListsDevicesAndAnswersNullWithoutCameras) {
  const std::string devices =
      program_.WriteFile("devices.json", R"({"speakers": [{"name": "S", "id": "s1"}],
                          "microphones": [{"name": "A", "id": "a1"}, {"name": "B", "id": "b1"}],
                          "cameras": []})");
  // Set before Configure makes the engine, so the engine has this device list from its start.
  engine_env_.env().Set("VELA_LB_DEVICES", devices);
  Configure("student", 1);
  // An empty list is answered as JSON null, not as [].
  EXPECT_EQ(Member(Call("getVideoDevices", "").text, "data"), "null");
  EXPECT_EQ(Member(Call("getAudioRecordingDevices", "").text, "data"),
            R"([{"deviceid":"a1","devicename":"A"},{"deviceid":"b1","devicename":"B"}])");
  // The report lists the names only, each followed by a semicolon.
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::getAudioRecordingDevices A;B;"));
  VelaDeviceList microphones = vela_->getAudioRecordingDevices();
  ASSERT_EQ(microphones.size(), 2u);
  // The direct call gives name before id, the reverse of the member order in the JSON answer.
  EXPECT_EQ(microphones[1], (VelaDevice{"B", "b1"}));
}

TEST_F(MethodTableTest, SecondRendererTakesTheEngineOver) {
  Configure("student", 3);
  velartc::IVelaRtcEngine* first = vela_->engine();
  // Drops the reports of the first configuration, so the counts and positions below belong to the
  // takeover alone.
  reports_.Clear();
  RecordingCallback configured = Call(
      "configureEngine", R"({"token": "t", "channel": "c", "uid": "student", "render_id": 5})");
  EXPECT_EQ(Member(configured.text, "ret"), "0");
  EXPECT_EQ(vela_->owner_render_id(), 5);
  // Only checked for non-null: a new engine may be given the address of the old one, so a pointer
  // comparison would prove nothing. The order of the reports below shows the replacement.
  EXPECT_NE(vela_->engine(), nullptr);
  std::vector<std::string> stops = reports_.Matching("VelaWrapperExtension::stopRtc");
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops.front(), "VelaWrapperExtension::stopRtc stop begin");
  EXPECT_EQ(stops.back(), "VelaWrapperExtension::stopRtc stop end");
  // The old engine ended before the new one was configured.
  std::vector<std::string> lines = reports_.Lines();
  auto stop_end = std::find(lines.begin(), lines.end(), "VelaWrapperExtension::stopRtc stop end");
  auto configure =
      std::find(lines.begin(), lines.end(), "VelaWrapperExtension::configureEngine c student");
  EXPECT_LT(stop_end, configure);
  (void)first;

  // The same renderer again keeps its engine.
  velartc::IVelaRtcEngine* second = vela_->engine();
  Call("configureEngine", R"({"token": "t", "channel": "c", "uid": "student", "render_id": 5})");
  EXPECT_EQ(vela_->engine(), second);

  // Renderer 3 lost the engine to renderer 5, so its stop gets no answer at all and changes
  // nothing. Only the owner's stop is answered, and it resets the owner to -1.
  EXPECT_EQ(Call("stopRtc", R"({"render_id": 3})").answers, 0);
  EXPECT_EQ(vela_->engine(), second);
  RecordingCallback stopped = Call("stopRtc", R"({"render_id": 5})");
  ASSERT_EQ(stopped.answers, 1);
  EXPECT_EQ(Member(stopped.text, "ret"), "0");
  EXPECT_EQ(vela_->engine(), nullptr);
  EXPECT_EQ(vela_->owner_render_id(), -1);
}

using OperationsTest = VelaExtensionTest;

TEST_F(OperationsTest, AnswersAndReportsWithoutAnEngine) {
  EXPECT_EQ(vela_->startEchoTestWithInterval(10), 0);
  // Has compares whole lines, so the value joined directly to the name and the trailing space are
  // both part of what is expected.
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::startEchoTestWithInterval10 "));
  EXPECT_EQ(vela_->enableAudioVolumeIndication(200, 3), -1);
  EXPECT_TRUE(
      reports_.Has("VelaWrapperExtension::enableAudioVolumeIndicationinterval=200smooth=3 "));
  EXPECT_EQ(vela_->leaveChannel(), -1);
  // The closing report is written even though the call itself returned -1.
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::leaveChannel leaveChannel end"));
  // The calls run while this table is being initialized, in row order and before the first
  // expectation. The stop operations count as done without an engine and return 0, whereas the
  // others shown return -1.
  const struct {
    const char* what;
    int result;
    int expected;
  } rows[] = {
      {"stopEchoTest", vela_->stopEchoTest(), 0},
      {"stopAudioMixing", vela_->stopAudioMixing(), 0},
      {"setLogFileSize", vela_->setLogFileSize(5), -1},
      {"getAudioPlaybackVolume", vela_->getAudioPlaybackVolume(), -1},
      {"getAudioRecordingVolume", vela_->getAudioRecordingVolume(), -1},
      {"setRemoteVideoStreamType", vela_->setRemoteVideoStreamType("u", 1), -1},
      {"setVideoEncoderConfiguration", vela_->setVideoEncoderConfiguration(1, 2, 3, 4), -1},
      {"joinChannel", vela_->joinChannel(), -1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.result, row.expected) << row.what;
  // The direct call returns a null pointer here, while the page's "getVersion" answers an empty
  // string in the same state.
  EXPECT_EQ(vela_->GetVersion(nullptr), nullptr);
  EXPECT_TRUE(vela_->getVideoDevices().empty());
  // Without an engine this operation fails silently: -1 and no report.
  EXPECT_TRUE(reports_.Matching("VelaWrapperExtension::setVideoEncoderConfiguration").empty());
}

// The getters a page may call many times a second report an answer when it changes, not
// on every call.
TEST_F(OperationsTest, PolledGettersReportAnAnswerOnlyWhenItChanges) {
  Configure("student", 1);
  // Five rounds give one report per getter: the first answer counts as a change, the four repeats
  // do not.
  for (int i = 0; i < 5; ++i) {
    vela_->getAudioPlaybackVolume();
    vela_->getAudioRecordingVolume();
    vela_->getAudioMixingDuration();
    vela_->getAudioMixingCurrentPosition();
  }
  for (const char* getter : {"getAudioPlaybackVolume", "getAudioRecordingVolume",
                             "getAudioMixingDuration", "getAudioMixingCurrentPosition"})
    EXPECT_EQ(reports_.Matching(std::string("VelaWrapperExtension::") + getter).size(), 1u)
        << getter;
  // New volumes are changes: each is reported once, with its value.
  ASSERT_EQ(vela_->setAudioPlaybackVolume(40), 0);
  ASSERT_EQ(vela_->setAudioRecordingVolume(77), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vela_->getAudioPlaybackVolume(), 40);
    EXPECT_EQ(vela_->getAudioRecordingVolume(), 77);
  }
  // Two reports for eight reads: one from the first loop and one for the new volume.
  EXPECT_EQ(reports_.Matching("VelaWrapperExtension::getAudioPlaybackVolume").size(), 2u);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::getAudioPlaybackVolume 40"));
  EXPECT_EQ(reports_.Matching("VelaWrapperExtension::getAudioRecordingVolume").size(), 2u);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::getAudioRecordingVolume77 "));
}

TEST_F(OperationsTest, DeviceManagerAndJoinStateRules) {
  Configure("student", 1);
  // Without an audio manager the recording volume reads 0, the playback volume -1.
  VelaLoopback_SetFailure("audioDeviceManager", 1);
  EXPECT_EQ(vela_->getAudioRecordingVolume(), 0);
  EXPECT_EQ(vela_->getAudioPlaybackVolume(), -1);
  EXPECT_TRUE(vela_->getAudioPlaybackDevices().empty());
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::getAudioPlaybackDevices_fail "));
  VelaLoopback_SetFailure("audioDeviceManager", 0);
  // Works on the same engine as soon as the failure is switched off; no new configuration is
  // needed.
  EXPECT_EQ(vela_->setAudioRecordingVolume(77), 0);
  EXPECT_EQ(vela_->getAudioRecordingVolume(), 77);

  // The device loopback test is allowed only outside a channel: it starts here at join state 0 and
  // is refused with -1 below at state 2.
  EXPECT_EQ(vela_->StartAudioDeviceLoopbackTest(100), 0);
  EXPECT_EQ(vela_->StopAudioDeviceLoopbackTest(), 0);
  ASSERT_EQ(vela_->joinChannel(), 0);
  // joinChannel returning 0 only means that the join has begun. State 2 comes later, so the checks
  // that depend on it have to wait.
  ASSERT_TRUE(host_.WaitFor([&] { return vela_->join_state() == 2; }, 5000));
  EXPECT_EQ(vela_->StartAudioDeviceLoopbackTest(100), -1);
  EXPECT_EQ(vela_->joinChannel(), -1);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::joinChannel_fail state_wrong"));
  EXPECT_EQ(vela_->leaveChannel(), 0);
  // Leaving resets the state before it returns, which is why the next join can follow at once
  // without a wait.
  EXPECT_EQ(vela_->join_state(), 0);
  EXPECT_EQ(vela_->joinChannel(), 0);

  // The encoder configuration reaches the engine with its two fixed fields.
  EXPECT_EQ(vela_->setVideoEncoderConfiguration(1280, 720, 30, 1500), 0);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::setVideoEncoderConfiguration 1280x720"));
  char log[16384];
  VelaLoopback_CallLog(vela_->engine(), log, sizeof(log));
  // 1280, 720, 30 and 1500 are the values passed above; the 0 and 1 after them are the fixed ones.
  EXPECT_NE(std::string(log).find("[1280,720,30,1500,0,1],true"), std::string::npos) << log;
}

TEST_F(OperationsTest, EnvironmentComesFromTheConfiguration) {
  VELA_SKIP_WITHOUT_SHM(1);
  // The configured word has to match exactly: "Online" with a capital falls back to mode 2, just
  // as a missing entry does.
  const struct {
    const char* config;
    int mode;
  } cases[] = {
      {R"("environment_mode": "online")", 0},
      {R"("environment_mode": "stg")", 1},
      {R"("environment_mode": "test")", 2},
      {R"("environment_mode": "Online")", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    // Has to follow WriteConfig, because the mode is taken from the configuration at this point.
    vela_->configureEngine("t", "env", "student");
    EXPECT_EQ(vela_->environment_mode(), c.mode);
    ASSERT_EQ(vela_->joinChannel(), 0);
    ASSERT_TRUE(host_.WaitFor([&] { return vela_->join_state() == 2; }, 5000));
    // Counting rooms shows that the mode reached the engine and was not merely stored in the
    // extension.
    EXPECT_EQ(velatest::RoomsInNamespace(c.mode), 1);
    // Empties the name space again. Three rows share mode 2, so a room left behind would spoil the
    // count of the next one.
    vela_->stopRtc();
    EXPECT_EQ(velatest::RoomsInNamespace(c.mode), 0);
  }
}

TEST_F(OperationsTest, SettingsAreStoredOnly) {
  // The setter knows other names than the configuration does: "online" is mode 0 there but falls
  // back to 2 here. An unknown name still returns 0 and selects mode 2.
  const struct {
    const char* name;
    int mode;
  } names[] = {{"kEnvProduct", 0}, {"kEnvSTG", 1}, {"kEnvTest", 2}, {"", 2},
               {"kenvproduct", 2}, {"online", 2}};
  for (const auto& n : names) {
    EXPECT_EQ(vela_->setEnvironmentMode(n.name), 0);
    EXPECT_EQ(vela_->environment_mode(), n.mode) << n.name;
  }
  // An empty host name is filled from the configuration when the engine is made.
  WriteConfig(R"("rtc_host": "rtc.example", "rtc_websocket_host": "ws.example")");
  // One host is left empty and the other set by hand, to cover both cases: initVela fills the
  // first from the configuration and keeps the second although the configuration has a value for
  // it.
  EXPECT_EQ(vela_->setHostName(""), 0);
  EXPECT_EQ(vela_->setRtcWebsocketHostName("mine.example"), 0);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::setRtcWebsocketHostName mine.example"));
  EXPECT_EQ(vela_->host_name(), "");
  EXPECT_EQ(vela_->initVela(), 0);
  EXPECT_EQ(vela_->host_name(), "rtc.example");
  EXPECT_EQ(vela_->websocket_host_name(), "mine.example");
}

TEST_F(OperationsTest, FailedCreationIsRetriedByTheNextConfiguration) {
  VelaLoopback_SetFailure("create", 1);
  // The answer is "0" even though no engine was made, so the caller cannot see the failure in it;
  // the null engine and the report show it.
  EXPECT_EQ(Member(Call("configureEngine",
                        R"({"token": "t", "channel": "c", "uid": "u", "render_id": 1})")
                       .text,
                   "ret"),
            "0");
  EXPECT_EQ(vela_->engine(), nullptr);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::initVela_failed 1"));
  VelaLoopback_SetFailure("create", 0);
  // The same render id normally keeps its engine, but with none present the call tries to create
  // it again.
  Call("configureEngine", R"({"token": "t", "channel": "c", "uid": "u", "render_id": 1})");
  EXPECT_NE(vela_->engine(), nullptr);
}

TEST_F(OperationsTest, SharedStateStartsAndEffectsAnswerAsWithoutAnEngine) {
  EXPECT_EQ(vela_->environment_mode(), 2);
  EXPECT_EQ(vela_->join_state(), 0);
  EXPECT_EQ(vela_->engine(), nullptr);
  // Without an engine the effect and sticker operations have no effect interface.
  float x = 0, y = 0;
  // These results are taken before Configure below, so they show the state without an engine.
  const struct {
    const char* what;
    int result;
  } rows[] = {
      {"effectEngineCall", vela_->effectEngineCall(1, 2)},
      {"startHandDetect", vela_->startHandDetect(0, 300)},
      {"stopHandDetect", vela_->stopHandDetect()},
      {"setCustomBackground", vela_->setCustomBackground("a", "b")},
      {"infoStickerAdd", vela_->infoStickerAdd("p", "e", 0)},
      {"infoStickerGetPosition", vela_->infoStickerGetPosition(1, &x, &y, 0)},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.result, -1) << row.what;
  Configure("student", 1);
  // With one they reach the engine's effect interface; a sticker needs the effect platform,
  // and a node's value has no reader.
  EXPECT_EQ(vela_->effectEngineCall(1, 2), 0);
  EXPECT_EQ(vela_->infoStickerAdd("p", "e", 0), -1);
  EXPECT_EQ(vela_->getNodeValue("n", "k"), -1.0f);
  // Without an effect platform the requests answer nothing; a configuration without a
  // service host and an effect folder is refused.
  const size_t events = host_.Events().size();
  vela_->uniformFetchEffectList("p", 3);
  vela_->InitLookHub("{}");
  EXPECT_EQ(host_.Events().size(), events);
}

using FaultsTest = VelaExtensionTest;

TEST_F(FaultsTest, RefusedJoinCanBeRetried) {
  VELA_SKIP_WITHOUT_SHM(1);
  Configure("student", 1);
  velatest::Recorder peer_events;
  velartc::IVelaRtcEngine* peer = CreateVelaRtcEngine("peer", &peer_events);
  ASSERT_NE(peer, nullptr);
  // The peer takes the same channel and uid as the extension, which is what gets the extension's
  // join refused.
  ASSERT_EQ(peer->configureEngine("", "c", "student", "", 0, 1), 0);
  ASSERT_EQ(peer->joinChannel(""), 0);
  // The peer must really be in the room first; otherwise the extension could join before it and
  // not be refused.
  ASSERT_TRUE(peer_events.WaitEvents(
      [](const std::vector<velatest::SeenEvent>& seen) {
        for (const auto& e : seen)
          if (e.name == "JoinChannelSuccess")
            return true;
        return false;
      },
      5000));
  EXPECT_EQ(vela_->joinChannel(), -6);
  // The state has to fall back to 0 after the refusal, or the retry below would be rejected for
  // its state, as a second join is.
  EXPECT_EQ(vela_->join_state(), 0);
  peer->leaveChannel();
  // Destroyed by hand before the retry, and before peer_events, which it reports to, goes out of
  // scope.
  DestroyVelaRtcEngine(peer);
  EXPECT_EQ(vela_->joinChannel(), 0);
}

TEST_F(FaultsTest, ReleaseLeavesNoJoinBehind) {
  VELA_SKIP_WITHOUT_SHM(1);
  Configure("student", 1);
  ASSERT_EQ(vela_->joinChannel(), 0);
  ASSERT_TRUE(host_.WaitFor([&] { return vela_->join_state() == 2; }, 5000));
  // Leaves only the reports of the release for the exact comparison below.
  reports_.Clear();
  EXPECT_EQ(Member(Call("release", "").text, "ret"), "0");
  EXPECT_EQ(vela_->engine(), nullptr);
  EXPECT_EQ(vela_->join_state(), 0);
  // A release writes just the opening line of stopRtc, where a takeover by another renderer writes
  // four, ending with "stop end".
  EXPECT_EQ(reports_.Matching("VelaWrapperExtension::stopRtc"),
            std::vector<std::string>{"VelaWrapperExtension::stopRtc stop begin"});
  Configure("student", 1);
  // Succeeds only if the release really reset the join state: a leftover 2 would make the new
  // engine's first join fail with -1.
  EXPECT_EQ(Member(Call("joinChannel", "").text, "ret"), "0");
}

}  // namespace
}  // namespace velaext_test
