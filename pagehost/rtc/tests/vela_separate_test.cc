// The live class with the engine in the extension program, on the renderer fakes: the
// bridge's choice of mode, the forwarding wrapper's requests as they leave on both roads
// (pagehost's own channel, read by a bare-queue peer that plays the extension, and the
// browser relay, read from the page's outbox), the page-reply variants registering on the
// road they send on, and the asynchronous and device-list page methods in both modes.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/tests/end_extension_program.h"
#include "liveclass/tests/forwarded_requests.h"
#include "pagehost/ipc/browser_call_relay.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/ipc/data_dispatch_render.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/tests/live_class_page_test.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/rtc/vela_wrapper_process.h"
#include "tests/support/raw_channel_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// One request as it left: method, arguments text and callback id.
struct Sent {
  std::string method;
  Json::Value args;
  std::string args_text;  // compact
  std::string raw;        // the relay's text as sent
  int callback_id = 0;
};

using forwarded::CompactJson;
using forwarded::ParseJson;

// The process's own channel: a placeholder extension program stays alive while the peer
// answers for it. Made once; the channel handler is one per process.
class Channel {
 public:
  static Channel& Get() {
    static Channel* channel = new Channel();
    return *channel;
  }
  // Starts the channel (the bridge's Init, or this).
  bool Start() {
    ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
    // Once open the channel stays (tests switch the enabled flag to choose the road).
    if (!handler->channel() && !handler->Init())
      return false;
    Attach();
    return true;
  }
  // Opens the peer on the handler's channel and acknowledges, once.
  void Attach() {
    if (peer_)
      return;
    peer_ =
        testsupport::RawChannelPeer::Open(ipc::ClientHandlerRender::GetInstance()->channel_name());
    ASSERT_TRUE(peer_);
    peer_->WriteServerFrame(std::string("ack", 4));
  }
  // The requests that arrive within |timeout_ms| of each other (heartbeats skipped), up to
  // |count|. Reading returns as each request arrives, so the bound only matters when one is
  // missing; it is wide because a loaded machine can hold the channel's send thread for
  // seconds.
  std::vector<Sent> Read(size_t count, int timeout_ms = 20000) {
    std::vector<Sent> out;
    while (out.size() < count) {
      auto frame = peer_->ReadClientFrame(timeout_ms);
      if (!frame)
        break;
      if (*frame == std::string("heart", 6))
        continue;
      Json::Value request = ParseJson(*frame);
      Sent sent;
      sent.method = request["param"]["method"].asString();
      sent.args = request["param"]["args"];
      sent.args_text = CompactJson(sent.args);
      sent.callback_id = request["callback_info"]["callback_id"].asInt();
      EXPECT_EQ(request["param"]["extension_id"].asString(), "vela");
      EXPECT_EQ(request["callback_info"]["message_name"].asString(), sent.method);
      EXPECT_EQ(request["callback_info"]["browser_id"].asInt(), 1);
      out.push_back(sent);
    }
    return out;
  }
  // Forgets what earlier tests left on the channel.
  void Drain() {
    while (peer_->ReadClientFrame(300)) {
    }
  }
  // A reply of the extension to the request |callback_id|.
  void Reply(int callback_id, const std::string& msg_json) {
    const std::string json = R"({"function":"OnMethodSucceed","msg":)" + msg_json +
                             R"(,"callback_info":{"callback_id":)" + std::to_string(callback_id) +
                             R"(,"message_name":"m","browser_id":1}})";
    ipc::PacketBlock frame = ipc::EncodeMethodReplyFrame(json);
    peer_->WriteServerFrame(
        std::string(reinterpret_cast<const char*>(frame.data()) + 4, frame.size() - 4));
  }

 private:
  std::unique_ptr<testsupport::RawChannelPeer> peer_;
};

// The placeholder program ends with the test program, and the channel handler is idle
// before the program exits (the program folders are gone by now: its restart finds none).
class StopExtension : public testing::Environment {
 public:
  void TearDown() override {
    ipc_test::EndExtensionProgram(ipc::ClientHandlerRender::GetInstance());
  }
};
const testing::Environment* const kStopExtension =
    testing::AddGlobalTestEnvironment(new StopExtension());

class SeparateTest : public LiveClassPageTest {
 protected:
  ~SeparateTest() override {
    VelaBridge::SetSeparationSetting(nullptr);
    SetSeparationProcess(false);
    for (CefRefPtr<VelaBridge>& bridge : bridges_)
      bridge->Release();
    bridges_.clear();
    renderer_.RunUntilIdle();
  }
  // A placeholder extension program in the program folder.
  void PlaceExtension() {
    const std::string path = program_.WriteFile(
        "extension", "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nwhile :; do sleep 1; done\n");
    chmod(path.c_str(), 0755);
  }
  CefRefPtr<VelaBridge> NewBridge(CefRefPtr<CefV8Value>* object) {
    *object = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<BaseBridge> made = MakeVelaBridge(page_.context(), page_.browser(), *object, nullptr);
    bridges_.push_back(static_cast<VelaBridge*>(made.get()));
    return bridges_.back();
  }
  // The relay's call messages since |from|.
  std::vector<Sent> Relayed(size_t from = 0) {
    std::vector<Sent> out;
    std::vector<cefshim::fakes::RecordingOutbox::Sent> messages = page_.outbox().messages();
    for (size_t i = from; i < messages.size(); ++i) {
      const auto& m = messages[i];
      if (m.message->GetName().ToString() != "msg_extension_call_method")
        continue;
      CefRefPtr<CefListValue> list = m.message->GetArgumentList();
      EXPECT_EQ(list->GetString(1).ToString(), "vela");
      Sent sent;
      sent.method = list->GetString(2).ToString();
      sent.raw = list->GetString(3).ToString();
      sent.args = ParseJson(sent.raw);
      sent.args_text = CompactJson(sent.args);
      sent.callback_id = list->GetInt(0);
      out.push_back(sent);
    }
    return out;
  }
  size_t Outgoing() { return page_.outbox().messages().size(); }
  cefshim::NativeCallResult Call(CefRefPtr<CefV8Value> object,
                                 const std::string& method,
                                 const CefV8ValueList& arguments = {}) {
    return page_.CallFromPage(object->GetValue(method), arguments);
  }
  // Runs renderer tasks until |done| or 4 s.
  bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < deadline) {
      renderer_.RunUntilIdle();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::vector<CefRefPtr<VelaBridge>> bridges_;
};

// Runs first: the channel handler is one per process, and Init succeeds only once.
TEST_F(SeparateTest, ModeChoiceAtConstruction) {
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  CefRefPtr<CefV8Value> object;
  // Not enabled: in process, no Init, no log line.
  VelaBridge::SetSeparationSetting([] { return false; });
  CefRefPtr<VelaBridge> bridge = NewBridge(&object);
  EXPECT_NE(dynamic_cast<VelaWrapper*>(bridge->wrapper()), nullptr);
  EXPECT_EQ(handler->channel(), nullptr);
  EXPECT_FALSE(Logged("sdk seprate init"));

  // The browser runs the separate process: forwarding, without Init, whatever the setting.
  VelaBridge::SetSeparationSetting([] { return true; });
  SetSeparationProcess(true);
  bridge = NewBridge(&object);
  EXPECT_NE(dynamic_cast<VelaWrapperProcess*>(bridge->wrapper()), nullptr);
  EXPECT_EQ(handler->channel(), nullptr);
  EXPECT_FALSE(Logged("sdk seprate init"));
  SetSeparationProcess(false);

  // Enabled, but the extension program cannot start: in process.
  bridge = NewBridge(&object);
  EXPECT_NE(dynamic_cast<VelaWrapper*>(bridge->wrapper()), nullptr);
  EXPECT_TRUE(Logged("VelaBridge::VelaBridge sdk seprate init fail"));
  EXPECT_FALSE(handler->IsExtensionEnabled());

  // Enabled and started: pagehost's own channel, forwarding, the bridge listens for losses.
  PlaceExtension();
  bridge = NewBridge(&object);
  EXPECT_NE(dynamic_cast<VelaWrapperProcess*>(bridge->wrapper()), nullptr);
  EXPECT_TRUE(Logged("VelaBridge::VelaBridge sdk seprate init success"));
  EXPECT_TRUE(handler->IsExtensionEnabled());
  EXPECT_NE(handler->extension_pid(), 0);
  Channel::Get().Attach();
  // The earlier bridge keeps its in-process wrapper.
  EXPECT_NE(dynamic_cast<VelaWrapper*>(bridges_[2]->wrapper()), nullptr);
}

// Every forwarded operation: the method and its exact arguments, the same on both roads.
TEST_F(SeparateTest, RequestsOnBothRoads) {
  PlaceExtension();
  ASSERT_TRUE(Channel::Get().Start());
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  VelaWrapperProcess w;
  const char* paths[] = {"a/b", "c"};
  const std::string hub = "{\"panel\" : \"beauty\",\n \"x\": [1,2,]}  ";
  const struct {
    std::function<void()> run;
    const char* method;
    const char* args;  // compact JSON as received; "{}" for none
  } cases[] = {
      {[&] { w.stopRtc(7); }, "stopRtc", R"({"render_id":7})"},
      {[&] { w.setListener(nullptr, nullptr, nullptr); }, "setListener", "{}"},
      {[&] { EXPECT_EQ(w.initialize("app"), 0); }, "initialize", R"({"appId":"app"})"},
      {[&] { w.configureEngine("t", "c", "u", 3); }, "configureEngine",
       R"({"channel":"c","render_id":3,"token":"t","uid":"u"})"},
      {[&] { EXPECT_EQ(w.joinChannel(), 0); }, "joinChannel", "{}"},
      {[&] { w.startAudioRecordingDeviceTest(5); }, "startAudioRecordingDeviceTest",
       R"({"indicateInterval":5})"},
      {[&] { w.startEchoTestWithInterval(4); }, "startEchoTestWithInterval", R"({"inerval":4})"},
      {[&] { w.enableAudioVolumeIndication(200, 3); }, "enableAudioVolumeIndication",
       R"({"interval":200,"smooth":3})"},
      {[&] { w.setVideoProfile(2, true); }, "setVideoProfile",
       R"({"profile":2,"swapWidthAndHeight":true})"},
      {[&] { w.setVideoEncoderConfiguration(640, 360, 15, 600); }, "setVideoEncoderConfiguration",
       R"({"fps":15,"height":360,"kBitrate":600,"width":640})"},
      {[&] { w.muteRemoteVideoStream("p", true); }, "muteRemoteVideoStream",
       R"({"mute":true,"uid":"p"})"},
      {[&] { w.startAudioMixing("/m.wav", false, true, 2); }, "startAudioMixing",
       R"({"cycle":2,"filePath":"/m.wav","loopback":false,"replace":true})"},
      {[&] { w.adjustAudioMixingPublishVolume(40); }, "adjustAudioMixingPublishVolume",
       R"({"volume":40})"},
      {[&] { EXPECT_TRUE(w.getAudioRecordingDevices().empty()); }, "getAudioRecordingDevices",
       "{}"},
      {[&] { EXPECT_EQ(w.getAudioPlaybackVolume(), 0); }, "getAudioPlaybackVolume", "{}"},
      {[&] { w.setVideoDevice("cam"); }, "setVideoDevice", R"({"deviceId":"cam"})"},
      {[&] { w.StartPlaybackDeviceTest("/t.mp3"); }, "StartPlaybackDeviceTest",
       R"({"testAudioFilePath":"/t.mp3"})"},
      {[&] { w.enableLocalVideo(false); }, "enableLocalVideo", R"({"enabled":false})"},
      {[&] { w.enableLocalAudio(true); }, "enableLocalAudio", R"({"enabled":true})"},
      {[&] { w.setEffectNodes(paths, 2); }, "setEffectNodes", R"({"effectNodePaths":["a/b","c"]})"},
      {[&] { w.removeEffectNodes(paths, 0); }, "removeEffectNodes", R"({"effectNodePaths":null})"},
      {[&] { w.updateNode("n", "k", 0.5f); }, "updateNode",
       R"({"effectNodePath":"n","nodeKey":"k","nodeValue":0.5})"},
      {[&] {
         float x = 7;
         EXPECT_EQ(w.infoStickerGetScale(4294967295LL, &x, &x, 9), 0);
         EXPECT_EQ(x, 7);
       },
       "infoStickerGetScale", R"({"callback_id":9,"ptrSticker":4294967295})"},
      {[&] { w.infoStickerSetZOrder(1, 3); }, "infoStickerSetZOrder",
       R"({"ptrSticker":1,"zOrder":3})"},
      {[&] { w.GetEffectListPaths("p", {}, 2); }, "GetEffectListPaths",
       R"({"callback_id":2,"ids":null,"panel":"p"})"},
      {[&] { w.startHandDetect(1, 300); }, "startHandDetect", R"({"algo":1,"intervalMS":300})"},
  };
  for (bool channel : {false, true}) {
    handler->SetExtensionEnabled(channel);
    SCOPED_TRACE(channel ? "channel" : "relay");
    if (channel)
      Channel::Get().Drain();
    const size_t before = Outgoing();
    ASSERT_TRUE(page_.context()->Enter());
    for (const auto& c : cases)
      c.run();
    // Nothing leaves for these.
    EXPECT_STREQ(w.GetVersion(nullptr), "");
    EXPECT_TRUE(w.getVideoDevices().empty());
    EXPECT_EQ(w.getAudioRecordingVolume(), 0);
    EXPECT_EQ(w.setHostName("h"), 0);
    w.InitLookHub(hub.c_str());
    page_.context()->Exit();
    std::vector<Sent> sent = channel ? Channel::Get().Read(std::size(cases) + 1) : Relayed(before);
    ASSERT_EQ(sent.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(sent[i].method, cases[i].method);
      EXPECT_EQ(sent[i].args_text, cases[i].args) << cases[i].method;
      if (!channel && std::string(cases[i].args) == "{}") {
        EXPECT_EQ(sent[i].raw, "{}") << cases[i].method;
      }
      EXPECT_EQ(sent[i].callback_id == 0, channel) << "plain requests wait for no answer";
    }
    EXPECT_EQ(sent.back().method, "InitLookHub");
    if (!channel) {
      EXPECT_EQ(sent.back().raw, hub);  // byte for byte
      EXPECT_TRUE(sent[22].args["ptrSticker"].isUInt64());
    }
  }
  // The playback devices always go through the browser.
  handler->SetExtensionEnabled(true);
  const size_t before = Outgoing();
  ASSERT_TRUE(page_.context()->Enter());
  EXPECT_TRUE(w.getAudioPlaybackDevices().empty());
  page_.context()->Exit();
  std::vector<Sent> relayed = Relayed(before);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].method, "getAudioPlaybackDevices");
  EXPECT_TRUE(Channel::Get().Read(1, 300).empty());
}

// A page-reply variant registers its handler on the road it sends on; the answer reaches
// the page's function there.
TEST_F(SeparateTest, PageRepliesRegisterOnTheirRoad) {
  PlaceExtension();
  ASSERT_TRUE(Channel::Get().Start());
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  VelaWrapperProcess w;

  handler->SetExtensionEnabled(true);
  Channel::Get().Drain();
  const size_t pending = ipc::DataDispatchRender::GetInstance()->PendingCallbacks();
  w.getAudioPlaybackVolumeByJs(page_.MakePageFunction(1), page_.context());
  EXPECT_EQ(ipc::DataDispatchRender::GetInstance()->PendingCallbacks(), pending + 1);
  std::vector<Sent> sent = Channel::Get().Read(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "getAudioPlaybackVolume");
  EXPECT_NE(sent[0].callback_id, 0);
  Channel::Get().Reply(sent[0].callback_id, R"({"ret":66})");
  ASSERT_TRUE(WaitFor([&] { return !Heard(1).empty(); }));
  EXPECT_EQ(Heard(1), (std::vector<std::string>{"66"}));

  handler->SetExtensionEnabled(false);
  BrowserCallRelay* relay = BrowserCallRelay::GetInstance();
  const size_t relay_pending = relay->PendingCallbacks();
  const size_t before = Outgoing();
  ASSERT_TRUE(page_.context()->Enter());
  w.getVersionByJs(page_.MakePageFunction(2), page_.context());
  page_.context()->Exit();
  EXPECT_EQ(relay->PendingCallbacks(), relay_pending + 1);
  sent = Relayed(before);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "getVersion");
  EXPECT_EQ(sent[0].raw, "{}");
  CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("msg_extension_call_method");
  reply->GetArgumentList()->SetInt(0, sent[0].callback_id);
  reply->GetArgumentList()->SetInt(1, 0);
  reply->GetArgumentList()->SetString(2, R"({"ret": "1.2.3"})");
  relay->OnCallMethodReply(page_.browser(), reply);
  renderer_.RunUntilIdle();
  EXPECT_EQ(Heard(2), (std::vector<std::string>{"\"1.2.3\""}));
  EXPECT_EQ(relay->PendingCallbacks(), relay_pending);
}

// Every page-reply variant, on each road: its request carries the id its handler was
// registered under in that road's registry.
TEST_F(SeparateTest, EveryPageReplyVariantRegistersWhereItSends) {
  PlaceExtension();
  ASSERT_TRUE(Channel::Get().Start());
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  VelaWrapperProcess w;
  using Run = std::function<void(CefRefPtr<CefV8Value>, CefRefPtr<CefV8Context>)>;
  const struct {
    Run run;
    const char* method;
    const char* args;
  } cases[] = {
      {[&](auto f, auto c) { w.getVersionByJs(f, c); }, "getVersion", "{}"},
      {[&](auto f, auto c) { w.getAudioPlaybackDevicesByJs(f, c); }, "getAudioPlaybackDevices",
       "{}"},
      {[&](auto f, auto c) { w.getAudioRecordingDevicesByJs(f, c); }, "getAudioRecordingDevices",
       "{}"},
      {[&](auto f, auto c) { w.getVideoDevicesByJs(f, c); }, "getVideoDevices", "{}"},
      {[&](auto f, auto c) { w.getAudioPlaybackVolumeByJs(f, c); }, "getAudioPlaybackVolume", "{}"},
      {[&](auto f, auto c) { w.getAudioRecordingVolumeByJs(f, c); }, "getAudioRecordingVolume",
       "{}"},
      {[&](auto f, auto c) { EXPECT_EQ(w.startHandDetectByJs(2, 100, f, c), 0); },
       "startHandDetect", R"({"algo":2,"intervalMS":100})"},
      {[&](auto f, auto c) { EXPECT_EQ(w.stopHandDetectByJs(f, c), 0); }, "stopHandDetect", "{}"},
  };
  for (bool channel : {true, false}) {
    SCOPED_TRACE(channel ? "channel" : "relay");
    handler->SetExtensionEnabled(channel);
    if (channel)
      Channel::Get().Drain();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.method);
      const size_t on_channel = ipc::DataDispatchRender::GetInstance()->PendingCallbacks();
      const size_t on_relay = BrowserCallRelay::GetInstance()->PendingCallbacks();
      const size_t before = Outgoing();
      ASSERT_TRUE(page_.context()->Enter());
      c.run(page_.MakePageFunction(50), page_.context());
      page_.context()->Exit();
      EXPECT_EQ(ipc::DataDispatchRender::GetInstance()->PendingCallbacks(),
                on_channel + (channel ? 1 : 0));
      EXPECT_EQ(BrowserCallRelay::GetInstance()->PendingCallbacks(), on_relay + (channel ? 0 : 1));
      std::vector<Sent> sent = channel ? Channel::Get().Read(1) : Relayed(before);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].method, c.method);
      EXPECT_EQ(sent[0].args_text, c.args);
      EXPECT_NE(sent[0].callback_id, 0);
    }
  }
}

// The asynchronous and device-list page methods, in process and forwarding.
TEST_F(SeparateTest, AsyncAndDeviceMethodsInBothModes) {
  const std::string devices =
      program_.WriteFile("devices.json", R"({"speakers": [{"name": "S", "id": "s1"}],
        "microphones": [{"name": "A", "id": "a1"}],
        "cameras": [{"name": "C1", "id": "c1"}, {"name": "C2", "id": "c2"}]})");
  engine_env_.env().Set("VELA_LB_DEVICES", devices);
  ipc::ClientHandlerRender::GetInstance()->SetExtensionEnabled(false);
  VelaBridge::SetSeparationSetting([] { return false; });

  // In process.
  CefRefPtr<CefV8Value> local;
  CefRefPtr<VelaBridge> bridge = NewBridge(&local);
  ASSERT_EQ(Call(local, "initialize", {Str("app")}).value->GetIntValue(), 0);
  ASSERT_EQ(
      Call(local, "configureEngine", {Str("t"), Str("c"), Str("student")}).value->GetIntValue(), 0);
  const size_t before = Outgoing();
  EXPECT_TRUE(Call(local, "getVersionAsync", {page_.MakePageFunction(10)}).value->IsUndefined());
  EXPECT_TRUE(
      Call(local, "getAudioPlaybackVolumeAsync", {page_.MakePageFunction(11)}).value->IsInt());
  cefshim::NativeCallResult speakers = Call(local, "getAudioPlaybackDevices");
  ASSERT_TRUE(speakers.value->IsArray());
  EXPECT_EQ(speakers.value->GetArrayLength(), 1);
  EXPECT_EQ(speakers.value->GetValue(0)->GetValue("deviceid")->GetStringValue().ToString(), "s1");
  EXPECT_TRUE(Call(local, "getVideoDevices").value->IsUndefined());
  EXPECT_TRUE(Call(local, "getAudioRecordingDevices", {Int(3)}).value->IsUndefined());
  EXPECT_TRUE(Call(local, "getVideoDevices", {page_.MakePageFunction(12)}).value->IsUndefined());
  EXPECT_TRUE(Logged("VelaBridge::getVideoDevices run in eventloop"));
  EXPECT_EQ(Call(local, "setVideoDevice", {Str("nope")}).value->GetIntValue(), 0);
  EXPECT_EQ(Call(local, "setVideoDevice").value->GetIntValue(), -1);
  renderer_.RunUntilIdle();
  EXPECT_TRUE(Heard(10).empty());
  EXPECT_TRUE(Heard(11).empty());
  EXPECT_EQ(Heard(12), (std::vector<std::string>{"[2]"}));
  const cefshim::PageInvocation cameras = page_.invocations().InvocationsOf(12)[0];
  EXPECT_EQ(cameras.arguments[0]->GetValue(1)->GetValue("devicename")->GetStringValue().ToString(),
            "C2");
  EXPECT_EQ(Outgoing(), before);

  // Forwarding through the browser.
  SetSeparationProcess(true);
  CefRefPtr<CefV8Value> remote;
  NewBridge(&remote);
  const struct {
    const char* method;
    CefV8ValueList arguments;
    int answer;        // -999: undefined
    const char* sent;  // the request, or null when nothing is sent
  } cases[] = {
      {"getVersionAsync", {}, -999, nullptr},
      {"getVersionAsync", {page_.MakePageFunction(20)}, -1, "getVersion"},
      {"getAudioPlaybackVolumeAsync", {page_.MakePageFunction(21)}, -1, "getAudioPlaybackVolume"},
      {"getAudioRecordingVolumeAsync", {}, -999, nullptr},
      {"getAudioRecordingVolumeAsync", {Int(1)}, -1, "getAudioRecordingVolume"},
      {"getVideoDevices", {page_.MakePageFunction(22)}, -999, "getVideoDevices"},
      {"getAudioPlaybackDevices", {page_.MakePageFunction(23)}, -999, "getAudioPlaybackDevices"},
      {"getAudioRecordingDevices", {}, -999, nullptr},
      {"setVideoDevice", {Str("c2")}, 0, "setVideoDevice"},
      {"setAudioRecordingDevice", {}, -1, nullptr},
      {"getAudioPlaybackVolume", {}, 0, "getAudioPlaybackVolume"},
      {"getVersion", {}, -999, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const size_t from = Outgoing();
    cefshim::NativeCallResult result = Call(remote, c.method, c.arguments);
    if (c.answer == -999)
      EXPECT_TRUE(result.value->IsUndefined() || std::string(c.method) == "getVersion");
    else
      EXPECT_EQ(result.value->GetIntValue(), c.answer);
    std::vector<Sent> sent = Relayed(from);
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.sent);
  }
  EXPECT_TRUE(Logged("VelaBridge::getAudioPlaybackVolumeByJs"));
  EXPECT_TRUE(Logged("VelaBridge::getVideoDevicesByJs"));
}

}  // namespace
