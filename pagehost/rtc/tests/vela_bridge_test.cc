// The live-class object on the renderer fakes over the loopback engine in the test
// process: the method table, the page methods' argument rules as the engine receives them,
// the engine's events on the renderer thread, the separation notices and the release.
#include "pagehost/rtc/vela_bridge.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_callback.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/tests/fake_page_values.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"
#include "velartc/vela_loopback.h"

namespace {

// The in-process wrapper, counting what the bridge's teardown asks of it; it can pretend to
// forward (as the wrapper of the separate process does).
class CountingWrapper : public VelaWrapper {
 public:
  explicit CountingWrapper(bool forwarding) : forwarding_(forwarding) {}
  int leaveChannel() override {
    ++leaves;
    return VelaWrapper::leaveChannel();
  }
  void stopRtc(int render_id) override {
    stopped_with.push_back(render_id);
    VelaWrapper::stopRtc(render_id);
  }
  bool IsForwarding() const override { return forwarding_; }

  int leaves = 0;
  std::vector<int> stopped_with;

 private:
  bool forwarding_;
};

// The calls of |op| in the engine's call log, as the JSON text of their argument lists.
std::vector<std::string> CallsOf(velartc::IVelaRtcEngine* engine, const std::string& op) {
  Json::Value log;
  Json::Reader().parse(velatest::CallLogOf(engine), log);
  std::vector<std::string> out;
  for (const Json::Value& call : log) {
    if (call["op"].asString() == op)
      out.push_back(Json::FastWriter().write(call["args"]));
  }
  for (std::string& text : out)
    text.pop_back();  // the writer's line end
  return out;
}

class VelaBridgeTest : public testing::Test {
 protected:
  explicit VelaBridgeTest(const std::string& url = "coursehttps://lesson.test/index.html",
                          bool forwarding = false)
      : page_(7, url) {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    program_.WriteFile("config.json", R"({"debug": true})");
    util::LoadConfig(true);
    VelaBridge::SetWrapperFactory([this, forwarding]() -> VelaWrapperBase* {
      wrappers_.push_back(new CountingWrapper(forwarding));
      return wrappers_.back();
    });
    bridge_ = NewBridge(&object_);
  }
  ~VelaBridgeTest() override {
    VelaBridge::SetWrapperFactory(nullptr);
    SetSeparationProcess(false);
    if (bridge_)
      bridge_->Release();
    bridge_ = nullptr;
    object_ = nullptr;
    thread_.RunUntilIdle();
  }

  CefRefPtr<VelaBridge> NewBridge(CefRefPtr<CefV8Value>* object) {
    *object = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<BaseBridge> made = MakeVelaBridge(page_.context(), page_.browser(), *object, nullptr);
    return static_cast<VelaBridge*>(made.get());
  }
  cefshim::NativeCallResult Call(const std::string& method, const CefV8ValueList& arguments = {}) {
    return page_.CallFromPage(object_->GetValue(method), arguments);
  }
  int IntCall(const std::string& method, const CefV8ValueList& arguments = {}) {
    cefshim::NativeCallResult result = Call(method, arguments);
    EXPECT_TRUE(result.value && result.value->IsInt()) << method;
    return result.value && result.value->IsInt() ? result.value->GetIntValue() : -999;
  }
  // Listens to |event| with page function |id|.
  void Listen(const std::string& event, int64_t id) {
    ASSERT_EQ(IntCall("addListener", {Str(event), page_.MakePageFunction(id)}), 0);
  }
  std::vector<std::string> Heard(int64_t id) {
    std::vector<std::string> out;
    for (const cefshim::PageInvocation& invocation : page_.invocations().InvocationsOf(id))
      out.push_back(Describe(invocation.arguments));
    return out;
  }
  // initialize and configureEngine through the page: the engine exists afterwards.
  velartc::IVelaRtcEngine* Configure(const std::string& uid = "student") {
    EXPECT_EQ(IntCall("initialize", {Str("app")}), 0);
    EXPECT_EQ(IntCall("configureEngine", {Str("t"), Str("c"), Str(uid)}), 0);
    return bridge_->wrapper()->engine();
  }
  CountingWrapper* wrapper() const { return static_cast<CountingWrapper*>(bridge_->wrapper()); }

  velatest::EngineEnv engine_env_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  std::vector<CountingWrapper*> wrappers_;  // owned by their bridges
  CefRefPtr<VelaBridge> bridge_;
  CefRefPtr<CefV8Value> object_;
};

TEST_F(VelaBridgeTest, TheTableIsBoundAndDispatched) {
  std::vector<CefString> keys;
  object_->GetKeys(keys);
  ASSERT_EQ(keys.size(), 94u);
  ASSERT_EQ(VelaBridge::Methods().size(), 94u);
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(keys[i].ToString(), VelaBridge::Methods()[i].name);
  EXPECT_TRUE(object_->GetValue("setLosetLogFileSizegFile")->IsFunction());
  // Names the page cannot call: not handled, no value.
  for (const char* name : {"setLogFileSize", "removeAllListeners", "removeAllListenersByEvent"}) {
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    EXPECT_FALSE(bridge_->Execute(name, object_, {}, retval, exception)) << name;
    EXPECT_FALSE(retval) << name;
  }
  EXPECT_EQ(IntCall("setLosetLogFileSizegFile", {Int(5)}), -1);
  // Rows without an answer leave the value undefined.
  EXPECT_TRUE(Call("getVideoDevices").value->IsUndefined());
  EXPECT_TRUE(Call("enableEffect", {CefV8Value::CreateBool(true)}).value->IsUndefined());
}

TEST_F(VelaBridgeTest, PageArgumentsAsTheEngineReceivesThem) {
  velartc::IVelaRtcEngine* engine = Configure();
  ASSERT_NE(engine, nullptr);
  const CefRefPtr<CefV8Value> yes = CefV8Value::CreateBool(true);
  const CefRefPtr<CefV8Value> no = CefV8Value::CreateBool(false);
  const struct {
    const char* method;
    CefV8ValueList arguments;
    int answer;        // -999: undefined
    const char* op;    // the engine operation, or null when none may be called
    const char* args;  // its last argument list in the call log
  } cases[] = {
      {"startEchoTestWithInterval", {Int(0)}, 0, "startEchoTestWithInterval", "[3]"},
      {"startEchoTestWithInterval", {Int(11)}, 0, "startEchoTestWithInterval", "[3]"},
      {"startEchoTestWithInterval", {Int(10)}, 0, "startEchoTestWithInterval", "[10]"},
      {"startEchoTestWithInterval", {Int(-5)}, 0, "startEchoTestWithInterval", "[-5]"},
      {"setupLocalPublishFallbackOption",
       {Str("audio_only")},
       0,
       "setupLocalPublishFallbackOption",
       "[0]"},
      {"setupLocalPublishFallbackOption",
       {Str("AUDIO_ONLY")},
       0,
       "setupLocalPublishFallbackOption",
       "[2]"},
      {"setupRemoteSubscribeFallbackOption", {Str("audio_only")}, -1, nullptr, nullptr},
      {"setRemoteUserPriority",
       {Str("t"), Str("MEDIUM")},
       0,
       "setRemoteUserPriority",
       "[\"t\",100]"},
      {"setRemoteUserPriority", {Str("t"), Str("medium")}, -1, nullptr, nullptr},
      {"startAudioMixing",
       {Str("/none.wav"), no, no, yes},
       -2,
       "startAudioMixing",
       "[\"/none.wav\",false,false,1]"},
      {"startAudioMixing",
       {Str("/none.wav"), no, no, Int(3)},
       -2,
       "startAudioMixing",
       "[\"/none.wav\",false,false,0]"},
      {"adjustAudioMixingVolume",
       {CefV8Value::CreateDouble(50.5)},
       0,
       "adjustAudioMixingVolume",
       "[0]"},
      // Missing arguments: the count failure, no engine call.
      {"adjustAudioMixingPlayoutVolume", {}, -1, nullptr, nullptr},
      {"setVideoEncoderConfiguration", {Int(1), Int(2), Int(3)}, -1, nullptr, nullptr},
      {"enableSendDualStream", {}, -999, nullptr, nullptr},
      {"muteLocalAudioStream", {yes}, 0, "muteLocalAudioStream", "[true]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string op = c.op ? c.op : c.method;
    const size_t before = CallsOf(engine, op).size();
    cefshim::NativeCallResult result = Call(c.method, c.arguments);
    if (c.answer == -999)
      EXPECT_TRUE(result.value->IsUndefined());
    else
      EXPECT_EQ(result.value->GetIntValue(), c.answer);
    const std::vector<std::string> calls = CallsOf(engine, op);
    if (!c.op) {
      EXPECT_EQ(calls.size(), before);
      continue;
    }
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), c.args);
  }

  // configureEngine with two arguments answers -1 and keeps the local user id.
  EXPECT_EQ(bridge_->local_uid(), "student");
  EXPECT_EQ(IntCall("configureEngine", {Str("t"), Str("c")}), -1);
  EXPECT_EQ(bridge_->local_uid(), "student");

  // Report entries are kept under "ex_"; the page gets undefined.
  EXPECT_TRUE(Call("setReportEntry", {Str("room"), Str("r1")}).value->IsUndefined());
  Call("setReportEntry", {Str("room"), Str("r2")});
  EXPECT_EQ(bridge_->report_entries(), (std::map<std::string, std::string>{{"ex_room", "r2"}}));

  // SEI: the newest 64 texts stay queued for the engine, within the maximum size.
  EXPECT_EQ(IntCall("setMaxSEIdataSize", {Int(4)}), 0);
  EXPECT_EQ(bridge_->GetMaxSEIdataSize(), 4);
  for (int i = 1; i <= 65; ++i)
    Call("sendSEIdata", {Str("sei" + std::to_string(i))});
  std::vector<std::string> fetched;
  uint8_t buffer[16];
  velartc::SEIdataToSend data{buffer, 0};
  while (bridge_->OnReadySendSEIdata(&data))
    fetched.emplace_back(reinterpret_cast<char*>(buffer), data.length);
  ASSERT_EQ(fetched.size(), 64u);
  EXPECT_EQ(fetched.front(), "sei2");
  EXPECT_EQ(fetched.back(), "sei6");  // "sei65" cut to the maximum size

  // The encoder configuration through the page.
  EXPECT_EQ(IntCall("setVideoEncoderConfiguration", {Int(1280), Int(720), Int(30), Int(1500)}), 0);
  EXPECT_EQ(CallsOf(engine, "setVideoEncoderConfiguration").back(),
            "[[1280,720,30,1500,0,1],true]");
  EXPECT_EQ(Call("getVersion").value->GetStringValue().ToString().empty(), false);
}

TEST_F(VelaBridgeTest, RefusedJoinThenJoin) {
  VELA_SKIP_WITHOUT_SHM(1);
  Configure();
  VelaLoopback_SetFailure("joinChannel", -6);
  EXPECT_EQ(IntCall("joinChannel"), -6);
  VelaLoopback_SetFailure("joinChannel", 0);
  EXPECT_EQ(IntCall("joinChannel", {Str("ignored")}), 0);
}

TEST_F(VelaBridgeTest, EngineEventsReachTheListenersOnTheRendererThread) {
  velartc::IVelaRtcEngine* engine = Configure("student");
  Listen("onError", 1);                  // R
  Listen("onUserJoined", 2);             // C
  Listen("onAudioVolumeIndication", 3);  // B
  Listen("onJoinChannelSuccess", 4);     // C, sets the joined flag
  Listen("onLeaveChannel", 5);           // P
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnError", R"({"err": 17})"), 0);
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnUserJoined", R"({"uid": "t", "elapsed": 3})"), 0);
  ASSERT_EQ(VelaLoopback_InjectEvent(
                engine, "OnAudioVolumeIndication",
                R"({"speakers": [{"uid": "", "volume": 5}, {"uid": "t", "volume": 7}],
                    "speakerNumber": 2, "totalVolume": 12})"),
            0);
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnJoinChannelSuccess",
                                     R"({"channel": "c", "uid": "student", "elapsed": 9})"),
            0);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine, 10000), 0);
  // Nothing reached the page on the engine's thread.
  EXPECT_TRUE(page_.invocations().invocations().empty());
  EXPECT_FALSE(bridge_->joined());
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(1), (std::vector<std::string>{"17"}));
  EXPECT_EQ(Heard(2), (std::vector<std::string>{"\"t\",3"}));
  EXPECT_EQ(Heard(4), (std::vector<std::string>{"\"c\",\"student\",9"}));
  EXPECT_TRUE(bridge_->joined());
  const std::vector<cefshim::PageInvocation> volumes = page_.invocations().InvocationsOf(3);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(Describe(volumes[0].arguments), "[2],2,12");
  CefRefPtr<CefV8Value> speakers = volumes[0].arguments[0];
  EXPECT_EQ(speakers->GetValue(0)->GetValue("uid")->GetStringValue().ToString(), "student");
  EXPECT_EQ(speakers->GetValue(0)->GetValue("volume")->GetIntValue(), 5);
  EXPECT_EQ(speakers->GetValue(1)->GetValue("uid")->GetStringValue().ToString(), "t");

  // The leave event is posted even on the renderer thread.
  bridge_->OnLeaveChannel(velartc::RtcStats{});
  EXPECT_TRUE(Heard(5).empty());
  EXPECT_TRUE(bridge_->joined());
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(5), (std::vector<std::string>{""}));
  EXPECT_FALSE(bridge_->joined());

  // Raised on the engine's thread, the leave reaches the page once, on the renderer thread.
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnJoinChannelSuccess",
                                     R"({"channel": "c", "uid": "student", "elapsed": 2})"),
            0);
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnLeaveChannel", R"({"duration": 4})"), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine, 10000), 0);
  EXPECT_EQ(Heard(5).size(), 1u);
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(5), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Heard(4).size(), 2u);
  EXPECT_FALSE(bridge_->joined());

  // A text event from another thread with a null uid reaches the page as "".
  std::thread([this] { bridge_->OnUserJoined(nullptr, 4); }).join();
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(2).back(), "\"\",4");

  // Stream data ends at its length when it has no zero byte before.
  Listen("onStreamMessage", 6);
  bridge_->OnStreamMessage("t", 1, "hello world", 5);
  EXPECT_EQ(Heard(6), (std::vector<std::string>{"\"t\",1,\"hello\",5"}));
}

// Events whose line is written where they arrive: once per arrival, whether the engine's
// thread delivers them (then they hop) or the renderer thread does (events from the
// extension program), and the page hears them either way.
TEST_F(VelaBridgeTest, ArrivalLinesAreWrittenOncePerArrivalOnEitherThread) {
  std::vector<std::string> lines;
  plat::SetDebugOutputHook([&lines](const std::string& line) { lines.push_back(line); });
  const struct {
    const char* listener;
    std::function<void(VelaBridge*)> raise;
    const char* line;
  } cases[] = {
      {"onLocalAudioStateChanged", [](VelaBridge* b) { b->OnLocalAudioStateChanged(1, 2); },
       "VelaBridge::onLocalAudioStateChanged 1 2"},
      {"onLocalVideoStateChanged", [](VelaBridge* b) { b->OnLocalVideoStateChanged(3, 4); },
       "VelaBridge::OnLocalVideoStateChanged 3 4"},
      {"OnRtcProviderSwitchStart", [](VelaBridge* b) { b->OnRtcProviderSwitchStart(); },
       "VelaBridge::OnRtcProviderSwitchStart"},
      {"OnRtcConfigureEngineFinished",
       [](VelaBridge* b) { b->OnRtcConfigureEngineFinished(5, "r"); },
       "VelaBridge::OnRtcConfigureEngineFinished"},
  };
  int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listener);
    Listen(c.listener, id);
    lines.clear();
    c.raise(bridge_.get());  // on the renderer thread
    std::thread([&] { c.raise(bridge_.get()); }).join();
    thread_.RunUntilIdle();
    size_t written = 0;
    for (const std::string& line : lines)
      written += line.find(c.line) != std::string::npos ? 1 : 0;
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(Heard(id).size(), 2u);
    ++id;
  }
  plat::SetDebugOutputHook(nullptr);
}

TEST_F(VelaBridgeTest, ReleaseLeavesWhenJoinedThenStops) {
  Configure();
  // Not joined: no leave, the stop carries the browser's identifier.
  CountingWrapper* first = wrapper();
  bridge_->OnJoinChannelSuccess("c", "student", 1);
  EXPECT_TRUE(bridge_->joined());
  bridge_->Release();
  EXPECT_EQ(first->leaves, 2);  // the bridge's leave, then the stop's own
  EXPECT_EQ(first->stopped_with, (std::vector<int>{7}));
  EXPECT_EQ(first->engine(), nullptr);
  // After the stop no event reaches the bridge's listeners.
  EXPECT_FALSE(bridge_->invokeJSCallback("onError", {}));

  CefRefPtr<CefV8Value> other;
  CefRefPtr<VelaBridge> second = NewBridge(&other);
  second->Release();
  EXPECT_EQ(static_cast<CountingWrapper*>(second->wrapper())->leaves, 0);
}

TEST_F(VelaBridgeTest, VelaCallbackServesTheNewestBridge) {
  CefRefPtr<CefV8Value> other;
  CefRefPtr<VelaBridge> newer = NewBridge(&other);
  EXPECT_EQ(VelaCallback::GetInstance()->bridge(), newer);
  // The older bridge's release keeps the newer one.
  bridge_->Release();
  EXPECT_EQ(VelaCallback::GetInstance()->bridge(), newer);
  newer->Release();
  EXPECT_EQ(VelaCallback::GetInstance()->bridge(), nullptr);
}

TEST_F(VelaBridgeTest, NoticesFromAnotherThreadArriveAfterTheCallerReturned) {
  Listen("onSeparationProcessCrash", 1);
  bridge_->OnJoinChannelSuccess("c", "student", 1);
  VelaWrapperBase* before = bridge_->wrapper();
  std::thread([this] { bridge_->OnSeparationProcessCrash(); }).join();
  EXPECT_TRUE(Heard(1).empty());
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(1), (std::vector<std::string>{""}));
  EXPECT_FALSE(bridge_->joined());
  EXPECT_EQ(bridge_->wrapper(), before);

  // Other browser messages only count as handled.
  bool handled = false;
  EXPECT_EQ(bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                              CefProcessMessage::Create("msg_other"), handled),
            0);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Heard(1).size(), 1u);
}

TEST_F(VelaBridgeTest, DisableNoticeKeepsAnInProcessWrapper) {
  Listen("onDisableSeparationProcess", 1);
  SetSeparationProcess(true);
  VelaWrapperBase* before = bridge_->wrapper();
  bool handled = false;
  bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                    CefProcessMessage::Create("msg_disable_separation_process"),
                                    handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Heard(1), (std::vector<std::string>{""}));
  EXPECT_FALSE(IsSeparationProcess());
  EXPECT_EQ(bridge_->wrapper(), before);
}

class ForwardingBridgeTest : public VelaBridgeTest {
 protected:
  ForwardingBridgeTest() : VelaBridgeTest("coursehttps://lesson.test/index.html", true) {}
};

TEST_F(ForwardingBridgeTest, DisableNoticeSwapsAForwardingWrapperForTheEngineHere) {
  Listen("onDisableSeparationProcess", 1);
  ASSERT_TRUE(bridge_->wrapper()->IsForwarding());
  std::thread([this] { bridge_->OnDisableSeparationProcess(); }).join();
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(1).size(), 1u);
  VelaWrapperBase* replaced = bridge_->wrapper();
  EXPECT_FALSE(replaced->IsForwarding());
  EXPECT_NE(dynamic_cast<VelaWrapper*>(replaced), nullptr);
  // A second notice leaves the in-process wrapper in place.
  bridge_->OnDisableSeparationProcess();
  EXPECT_EQ(bridge_->wrapper(), replaced);
  EXPECT_EQ(Heard(1).size(), 2u);
}

TEST_F(VelaBridgeTest, ReleaseInRelayModeAsksTheBrowserToStop) {
  SetSeparationProcess(true);
  bridge_->Release();
  const std::vector<cefshim::fakes::RecordingOutbox::Sent> sent = page_.outbox().messages();
  ASSERT_EQ(sent.size(), 1u);
  CefRefPtr<CefProcessMessage> message = sent[0].message;
  EXPECT_EQ(message->GetName().ToString(), "msg_extension_call_method");
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  EXPECT_EQ(list->GetInt(0), 1);
  EXPECT_EQ(list->GetString(1).ToString(), "vela");
  EXPECT_EQ(list->GetString(2).ToString(), "stopRtc");
  Json::Value args;
  ASSERT_TRUE(Json::Reader().parse(list->GetString(3).ToString(), args));
  EXPECT_EQ(args["render_id"].asInt(), 7);
  EXPECT_TRUE(wrapper()->stopped_with.empty());
}

class BlankPageBridgeTest : public VelaBridgeTest {
 protected:
  BlankPageBridgeTest() : VelaBridgeTest("about:blank") {}
};

TEST_F(BlankPageBridgeTest, ReleaseInRelayModeSendsNothingForABlankPage) {
  SetSeparationProcess(true);
  bridge_->Release();
  EXPECT_TRUE(page_.outbox().messages().empty());
}

}  // namespace
