// Every request of the forwarding wrapper as it leaves through the browser relay: the method
// name and the arguments (names and JSON types) of the table both programs are tested
// against, the wrapper's result and its log line.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "liveclass/tests/forwarded_requests.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/rtc/tests/live_class_page_test.h"
#include "pagehost/rtc/vela_wrapper_process.h"

namespace {

// One relayed request. The default id of -1 is what the main test compares against to see that the
// relay put in a number of its own.
struct Sent {
  std::string method;
  std::string raw;
  int callback_id = -1;
};

// Compact JSON of |text|.
std::string Compact(const std::string& text) {
  // Parsing and writing again removes differences in spacing, so the comparison is about members
  // and values.
  return forwarded::CompactJson(forwarded::ParseJson(text));
}

// Shared path of the tests: Send runs an operation and cuts its messages out of the page's outbox,
// and LogLinesOf does the same for the log. Both work by a start position taken beforehand, so
// earlier output needs no clearing.
class ForwardedRequestsTest : public LiveClassPageTest {
 protected:
  // The flag sits on a singleton and is switched off before a test body runs, so that the requests
  // end up in the page's outbox, where Relayed looks for them.
  ForwardedRequestsTest() { ipc::ClientHandlerRender::GetInstance()->SetExtensionEnabled(false); }

  // The relay's call messages since |from|.
  std::vector<Sent> Relayed(size_t from) {
    std::vector<Sent> out;
    std::vector<cefshim::fakes::RecordingOutbox::Sent> messages = page_.outbox().messages();
    // Starts at the first message sent after the caller noted the count. Other kinds of message
    // are skipped, so the counts in the tests are about method calls alone.
    for (size_t i = from; i < messages.size(); ++i) {
      CefRefPtr<CefProcessMessage> message = messages[i].message;
      if (message->GetName().ToString() != "msg_extension_call_method")
        continue;
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      EXPECT_EQ(list->GetString(1).ToString(), "vela");
      // The message's slots are 0 for the callback id, 1 for the target, 2 for the method and 3
      // for the argument text; Sent has them in another order.
      out.push_back(
          {list->GetString(2).ToString(), list->GetString(3).ToString(), list->GetInt(0)});
    }
    return out;
  }
  // Runs |operation| inside the page's context and answers what it sent.
  std::vector<Sent> Send(const std::function<void()>& operation) {
    const size_t before = page_.outbox().messages().size();
    // The ByJs operations create and take page functions, which need an entered V8 context. Enter
    // and Exit must stay paired around the operation.
    EXPECT_TRUE(page_.context()->Enter());
    operation();
    page_.context()->Exit();
    return Relayed(before);
  }
  // The log lines of the wrapper's operation |name| written since |from|.
  std::vector<std::string> LogLinesOf(const std::string& name, size_t from) {
    // The trailing space ends the name, so looking for getAudioRecordingVolume does not also find
    // getAudioRecordingVolumeByJs.
    const std::string tag = "VelaWrapperProcess::" + name + " ";
    std::vector<std::string> lines;
    std::string log = Log().substr(from);
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
      const size_t end = log.find('\n', at);
      // Keeps what follows the tag: "VelaWrapperProcess::muteRemoteAudioStream peer 1" gives "peer
      // 1". An operation that logs an empty message still adds one "" entry, which differs from no
      // line at all. On a last line without a newline, end is npos and substr stops at the end of
      // the log.
      lines.push_back(log.substr(at + tag.size(), end - at - tag.size()));
    }
    return lines;
  }

  VelaWrapperProcess w_;
};

TEST_F(ForwardedRequestsTest, EveryOperationSendsItsMethodAndArguments) {
  const char* paths[] = {"a/b", "c"};
  const char* added[] = {"d"};
  const char* removed[] = {"c"};
  // The sticker getters leave their out-values as they were.
  float out[4] = {9, 9, 9, 9};
  // The 9 is a marker, as in out: the getters send a request and return without an answer, so a
  // changed value would mean that something was written anyway.
  int32_t z_order = 9;
  // Lies outside the results the test accepts from a real operation, so void operations can share
  // the table's int signature.
  constexpr int kNone = -999;  // an operation without a result
  const auto no_result = [](std::function<void()> run) -> std::function<int()> {
    // Captures run by copy, because the table keeps the returned function after the parameter is
    // gone.
    return [run] {
      run();
      return kNone;
    };
  };
  // Row i here is checked against row i of forwarded::kRequests, so a new operation goes into both
  // tables at the same position. A log of "" expects one line with an empty message, while null
  // expects no line.
  const struct {
    std::function<int()> run;
    const char* log;            // the message logged, or null when the operation logs nothing
    const char* tag = nullptr;  // the operation's log name when it is not the method's
  } operations[] = {
      {[&] { return w_.initialize("app"); }, "app"},
      {[&] { return w_.configureEngine("tok", "room", "student", 7); }, "student"},
      {no_result([&] { w_.setListener(nullptr, nullptr, nullptr); }), ""},
      {[&] { return w_.enableVideo(); }, ""},
      {[&] { return w_.disableVideo(); }, ""},
      {[&] { return w_.enableAudio(); }, ""},
      {[&] { return w_.disableAudio(); }, ""},
      {[&] { return w_.startPreview(); }, ""},
      {[&] { return w_.stopPreview(); }, ""},
      {[&] { return w_.startAudioRecordingDeviceTest(5); }, "5"},
      {[&] { return w_.stopAudioRecordingDeviceTest(); }, ""},
      {[&] { return w_.startEchoTestWithInterval(4); }, nullptr},
      {[&] { return w_.stopEchoTest(); }, nullptr},
      {[&] { return w_.enableAudioVolumeIndication(200, 3); }, ""},
      {[&] { return w_.setChannelProfile(1); }, ""},
      {[&] { return w_.renewToken("tok2"); }, nullptr},
      {[&] { return w_.setVideoProfile(2, true); }, nullptr},
      {[&] { return w_.setVideoEncoderConfiguration(640, 360, 15, 600); }, ""},
      {[&] { return w_.setClientRole(1); }, nullptr},
      {[&] { return w_.muteLocalAudioStream(true); }, "1"},
      {[&] { return w_.muteAllRemoteAudioStreams(true); }, "1"},
      {[&] { return w_.muteLocalVideoStream(false); }, "0"},
      {[&] { return w_.muteAllRemoteVideoStreams(false); }, "0"},
      {[&] { return w_.muteRemoteAudioStream("peer", true); }, "peer 1"},
      {[&] { return w_.muteRemoteVideoStream("peer", false); }, "peer 0"},
      {[&] { return w_.startAudioMixing("/no/m.wav", false, true, 2); }, ""},
      {[&] { return w_.stopAudioMixing(); }, ""},
      {[&] { return w_.pauseAudioMixing(); }, ""},
      {[&] { return w_.resumeAudioMixing(); }, ""},
      {[&] { return w_.adjustAudioMixingVolume(40); }, "40"},
      {[&] { return w_.adjustAudioMixingPlayoutVolume(41); }, "41"},
      {[&] { return w_.adjustAudioMixingPublishVolume(42); }, "42"},
      {[&] { return w_.getAudioMixingDuration(); }, ""},
      {[&] { return w_.getAudioMixingCurrentPosition(); }, ""},
      {[&] { return w_.setAudioMixingPosition(1500); }, ""},
      {[&] { return w_.setAudioPlaybackDevice("s1"); }, "s1"},
      {[&] { return w_.setAudioRecordingDevice("a2"); }, "a2"},
      {[&] { return w_.setVideoDevice("c1"); }, "c1"},
      {[&] { return static_cast<int>(w_.getAudioPlaybackDevices().size()); }, ""},
      {[&] { return static_cast<int>(w_.getAudioRecordingDevices().size()); }, ""},
      {[&] { return w_.setAudioPlaybackVolume(66); }, "66"},
      {[&] { return w_.getAudioPlaybackVolume(); }, ""},
      {[&] { return w_.setAudioRecordingVolume(77); }, "77"},
      {no_result(
           [&] { w_.getAudioRecordingVolumeByJs(page_.MakePageFunction(1), page_.context()); }),
       "", "getAudioRecordingVolumeByJs"},
      {no_result([&] { w_.getVideoDevicesByJs(page_.MakePageFunction(2), page_.context()); }), "",
       "getVideoDevicesByJs"},
      {no_result([&] { w_.getVersionByJs(page_.MakePageFunction(3), page_.context()); }), "",
       "getVersionByJs"},
      {[&] { return w_.setLogFile("/no/vela.log"); }, "/no/vela.log"},
      {[&] { return w_.setLogFileSize(1024); }, nullptr},
      {[&] { return w_.setLogFilter(15); }, nullptr},
      {[&] { return w_.StartPlaybackDeviceTest("/no/t.wav"); }, "/no/t.wav"},
      {[&] { return w_.StopPlaybackDeviceTest(); }, ""},
      {[&] { return w_.StartAudioDeviceLoopbackTest(100); }, ""},
      {[&] { return w_.StopAudioDeviceLoopbackTest(); }, ""},
      {[&] { return w_.enableLocalAudio(false); }, ""},
      {[&] { return w_.enableLocalVideo(true); }, ""},
      {no_result([&] { w_.enableEffect(true); }), ""},
      {no_result([&] { w_.setInitModulePath("/models"); }), ""},
      {no_result([&] { w_.setEffectNodes(paths, 2); }), ""},
      {no_result([&] { w_.addEffectNodes(added, 1); }), ""},
      {no_result([&] { w_.removeEffectNodes(removed, 1); }), ""},
      {no_result([&] { w_.setEffectNodes(nullptr, 0); }), ""},
      {no_result([&] { w_.updateNode("n", "k", 0.5f); }), ""},
      {no_result([&] { w_.setColorFilter("/f"); }), ""},
      {no_result([&] { w_.setColorFilterIntensity(0.75f); }), ""},
      {[&] { return w_.startHandDetect(1, 300); }, ""},
      {[&] { return w_.stopHandDetect(); }, ""},
      {[&] { return w_.infoStickerSetScale(1, 2.5f, 0.5f); }, ""},
      {[&] { return w_.infoStickerSetPosition(1, 0.25f, 0.75f); }, ""},
      {[&] { return w_.infoStickerSetZOrder(1, 3); }, ""},
      {[&] { return w_.infoStickerSetRotation(1, 90.5f); }, ""},
      {[&] { return w_.infoStickerSetVisible(1, false); }, ""},
      {[&] { return w_.infoStickerGetBoundingBox(1, &out[0], &out[1], &out[2], &out[3], 21); }, ""},
      {[&] { return w_.infoStickerGetScale(1, &out[0], &out[1], 22); }, ""},
      {[&] { return w_.infoStickerGetPosition(1, &out[0], &out[1], 23); }, ""},
      {[&] { return w_.infoStickerGetZOrder(1, &z_order, 24); }, ""},
      {[&] { return w_.infoStickerGetRotation(1, &out[0], 25); }, ""},
      {[&] { return w_.infoStickerRemove(1); }, ""},
      {no_result([&] { w_.InitLookHub(forwarded::kInitLookHubText); }), nullptr},
      {no_result([&] { w_.uniformFetchEffectList("p", 12); }), nullptr},
      {no_result([&] { w_.FetchEffectResource("p", "a", 13); }), nullptr},
      {no_result([&] { w_.FetchEffectResourceByEffectId("p", "ea", 14); }), nullptr},
      {no_result([&] {
         w_.GetEffectListPaths("p", {"a", "b"}, 15);
       }),
       nullptr},
      {no_result([&] { w_.GetEffectListPathsByEffectId("p", {}, 16); }), nullptr},
      {[&] { return w_.infoStickerAdd("p", "ea", 8); }, ""},
      {[&] { return w_.joinChannel(); }, ""},
      {[&] { return w_.leaveChannel(); }, ""},
      {no_result([&] { w_.stopRtc(7); }), ""},
  };
  // Must hold before the loop, which uses one index for both tables. It proves equal length alone;
  // a wrong order is caught by the method comparison inside.
  ASSERT_EQ(std::size(operations), std::size(forwarded::kRequests));
  for (size_t i = 0; i < std::size(operations); ++i) {
    const forwarded::Request& row = forwarded::kRequests[i];
    SCOPED_TRACE(std::to_string(i) + " " + row.method + " " + row.args);
    // Taken before the operation runs, so lines from earlier rows with the same method, such as
    // the two setEffectNodes calls, are not counted.
    const size_t log_from = Log().size();
    int result = 0;
    std::vector<Sent> sent = Send([&] { result = operations[i].run(); });
    // Operations that return something give 0 here, including getters and the sizes of device
    // lists, since no reply is waited for.
    EXPECT_TRUE(result == 0 || result == kNone) << result;
    // Exactly one request for an operation, also for the getters. Fatal, because sent[0] is read
    // next.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, row.method);
    // A request awaits no answer: the relay numbers it itself.
    EXPECT_NE(sent[0].callback_id, -1);
    if (std::string(row.method) == "InitLookHub") {
      // Compared without compacting: parsing and writing again could hide a change in spacing or
      // number format.
      EXPECT_EQ(sent[0].raw, row.args) << "the configuration travels byte for byte";
    } else {
      EXPECT_EQ(Compact(sent[0].raw), row.args);
      Json::Value args;
      ASSERT_TRUE(Json::Reader().parse(sent[0].raw, args));
      // An operation without parameters must send an object too, not empty text or null.
      EXPECT_TRUE(args.isObject());
    }
    // The ByJs operations log under their own C++ name, so those rows supply a tag; the rest use
    // the method's name.
    std::vector<std::string> logged =
        LogLinesOf(operations[i].tag ? operations[i].tag : row.method, log_from);
    if (operations[i].log) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0], operations[i].log);
    } else {
      // The streamed logged[0] is evaluated when the expectation has failed, and then there is at
      // least one line to show.
      EXPECT_TRUE(logged.empty()) << logged[0];
    }
  }
  // Checked after the whole loop, so it covers all five sticker getters at once.
  EXPECT_TRUE(out[0] == 9 && out[1] == 9 && out[2] == 9 && out[3] == 9);
  EXPECT_EQ(z_order, 9);
}

// Member types that the compact text alone does not tell apart.
TEST_F(ForwardedRequestsTest, NumbersTravelWithTheirJsonTypes) {
  // A whole float must arrive as 2.0, since written as 2 it would be read as an integer. The z
  // order 3000000000 lies above 2147483647 and would turn negative in a signed 32-bit value,
  // whereas render_id and callback_id must keep their sign. A null node list travels as null, not
  // as an empty array.
  const struct {
    std::function<void()> run;
    const char* member;
    Json::ValueType type;
    const char* value;  // compact JSON
  } cases[] = {
      // Floats are reals even when whole; handles and z orders unsigned, widened.
      {[&] { w_.updateNode("n", "k", 2.0f); }, "nodeValue", Json::realValue, "2.0"},
      {[&] { w_.setColorFilterIntensity(1.0f); }, "intensity", Json::realValue, "1.0"},
      {[&] { w_.infoStickerSetScale(5, 3.0f, 1.0f); }, "xScale", Json::realValue, "3.0"},
      {[&] { w_.infoStickerSetRotation(5, -45.0f); }, "angle", Json::realValue, "-45.0"},
      {[&] { w_.infoStickerSetZOrder(5, 3000000000u); }, "zOrder", Json::uintValue, "3000000000"},
      {[&] { w_.infoStickerRemove(4294967295LL); }, "ptrSticker", Json::uintValue, "4294967295"},
      {[&] { w_.infoStickerSetVisible(1, true); }, "ptrSticker", Json::uintValue, "1"},
      {[&] { w_.configureEngine("t", "c", "u", -1); }, "render_id", Json::intValue, "-1"},
      {[&] { w_.infoStickerAdd("p", "e", -3); }, "callback_id", Json::intValue, "-3"},
      {[&] { w_.GetEffectListPathsByEffectId("p", {"x"}, 1); }, "ids", Json::arrayValue,
       R"(["x"])"},
      {[&] { w_.addEffectNodes(nullptr, 0); }, "effectNodePaths", Json::nullValue, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    std::vector<Sent> sent = Send(c.run);
    ASSERT_EQ(sent.size(), 1u);
    Json::Value args;
    ASSERT_TRUE(Json::Reader().parse(sent[0].raw, args));
    // Needed ahead of the type check: reading a missing member of a Json::Value also yields null,
    // so the effectNodePaths row would pass without the member being sent.
    ASSERT_TRUE(args.isMember(c.member));
    // A reader takes a small unsigned number for an int: what counts is that it is one.
    if (c.type == Json::uintValue)
      EXPECT_TRUE(args[c.member].isUInt64());
    else
      EXPECT_EQ(args[c.member].type(), c.type);
    // Catches what the type check leaves open, for instance a wrapped number that is still
    // unsigned.
    EXPECT_EQ(forwarded::CompactJson(args[c.member]), c.value);
  }
}

// What sends nothing, and what the wrapper answers for it.
TEST_F(ForwardedRequestsTest, LocalOnlyOperationsSendNothing) {
  // Both start as a known non-null address. The getEffectHandles row returns 0 if neither was
  // touched, so storing even a null would fail it.
  void* first = &w_;
  void* second = &w_;
  // The comma form "call, 0" gives operations whose return value is not used here the int result
  // that the table expects.
  const struct {
    const char* name;
    std::function<int()> run;
    int result;
  } cases[] = {
      {"removeListener", [&] { return w_.removeListener(nullptr, nullptr, nullptr), 0; }, 0},
      {"release", [&] { return w_.release(); }, 0},
      {"GetVersion", [&] { return static_cast<int>(std::string(w_.GetVersion(nullptr)).size()); },
       0},
      {"getVideoDevices", [&] { return static_cast<int>(w_.getVideoDevices().size()); }, 0},
      {"getAudioRecordingVolume", [&] { return w_.getAudioRecordingVolume(); }, 0},
      {"StartRecordingDeviceTest", [&] { return w_.StartRecordingDeviceTest(10); }, 0},
      {"StopRecordingDeviceTest", [&] { return w_.StopRecordingDeviceTest(); }, 0},
      {"enableSendDualStream", [&] { return w_.enableSendDualStream(true), 0; }, 0},
      {"setRemoteVideoStreamType", [&] { return w_.setRemoteVideoStreamType("u", 1); }, 0},
      {"setVideoLowStreamResolution", [&] { return w_.setVideoLowStreamResolution(1, 2, 3, 4); },
       0},
      {"setRtcWebsocketHostName", [&] { return w_.setRtcWebsocketHostName("ws"); }, 0},
      {"setEnvironmentMode", [&] { return w_.setEnvironmentMode("kEnvTest"); }, 0},
      {"setRemoteUserPriority", [&] { return w_.setRemoteUserPriority("u", 1); }, 0},
      {"effectEngineCall", [&] { return w_.effectEngineCall(1, 2); }, 0},
      {"setCustomBackground", [&] { return w_.setCustomBackground("a", "b"); }, 0},
      {"getEffectHandles",
       [&] {
         w_.getEffectHandles(&first, &second);
         return first == &w_ && second == &w_ ? 0 : 1;
       },
       0},
      {"getNodeValue", [&] { return static_cast<int>(w_.getNodeValue("n", "k") * 100); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no row expects, so an operation that did not run cannot pass for one that
    // answered 0.
    int result = -1;
    // Send runs the operation inside this expectation, which sets result before the next line
    // reads it.
    EXPECT_TRUE(Send([&] { result = c.run(); }).empty());
    EXPECT_EQ(result, c.result);
  }
  // Sending nothing does not mean staying silent: these two still leave their name in the log.
  EXPECT_TRUE(Logged("VelaWrapperProcess::release"));
  EXPECT_TRUE(Logged("VelaWrapperProcess::getVideoDevices"));
}

}  // namespace
