// VelaCallback's engine-event rows, each fed the members the extension program writes for
// its event: the bridge's event of the same name is called with the values the engine gave,
// and a member missing or of another kind, or a text that is not an object, drops the event.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ceflib/common/util/json_read.h"
#include "pagehost/rtc/tests/live_class_page_test.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"
#include "platform/velaengine/tests/engine_event_cases.h"
#include "platform/velaengine/tests/event_call_text.h"

namespace {

using velatest::EngineEventCase;
using velatest::WireKind;
using velatest::WireMember;
using Expected = velatest::EventCallText<velartc::IVelaRtcEngineEventHandler>;
using RecordedBridge = velatest::EventCallText<VelaBridge>;

// The styled JSON of |members| with |key| left out or given |replacement| instead.
std::string Data(const std::vector<WireMember>& members,
                 const std::string& key = "",
                 const char* replacement = nullptr) {
  if (members.empty())
    return "null\n";
  Json::Value root(Json::objectValue);
  for (const WireMember& m : members) {
    const char* text = m.key == key ? replacement : m.value;
    if (!text)
      continue;
    Json::Value value;
    EXPECT_TRUE(util::ParseJson(text, &value)) << text;
    root[m.key] = value;
  }
  return root.toStyledString();
}

// The call an engine would have made.
std::string CallOf(const EngineEventCase& c) {
  Expected expected;
  c.raise(expected);
  return expected.calls.at(0);
}

// Values of another kind than |kind| that the row must refuse.
std::vector<const char*> OtherKinds(WireKind kind) {
  switch (kind) {
    case WireKind::kInt:
      return {R"("7")", "1.5", "true", "2147483648"};
    case WireKind::kUInt:
      return {R"("7")", "1.5", "true"};
    case WireKind::kReal:
      return {R"("0.5")", "null"};
    case WireKind::kText:
      return {"7", "null"};
    case WireKind::kBool:
      return {"1", R"("true")"};
    case WireKind::kArray:
      return {"{}", R"("[]")"};
  }
  return {};
}

class CallbackRowsTest : public LiveClassPageTest {
 protected:
  CallbackRowsTest() {
    VelaBridge::SetSeparationSetting([] { return false; });
    bridge_ = new RecordedBridge(page_.context(), page_.browser());
  }
  ~CallbackRowsTest() override {
    bridge_->Release();
    bridge_ = nullptr;
    VelaBridge::SetSeparationSetting(nullptr);
    renderer_.RunUntilIdle();
  }
  std::vector<std::string> Deliver(const std::string& name, const std::string& data) {
    bridge_->calls.clear();
    VelaCallback::GetInstance()->OnCallMethod(name, data);
    return bridge_->calls;
  }

  CefRefPtr<RecordedBridge> bridge_;
};

TEST_F(CallbackRowsTest, EveryRowCallsItsEventWithTheSentValues) {
  size_t rows = 0;
  for (const EngineEventCase& c : velatest::EngineEventCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> heard = Deliver(c.name, Data(c.members));
    // The one event the extension program sends that has no row.
    if (std::string(c.name) == "OnConnectionInterrupted") {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    ++rows;
    EXPECT_EQ(heard, (std::vector<std::string>{CallOf(c)}));
    // A row without members does not read its text.
    if (c.members.empty()) {
      EXPECT_EQ(Deliver(c.name, "not json"), (std::vector<std::string>{CallOf(c)}));
    }
  }
  EXPECT_EQ(rows, 79u);
}

TEST_F(CallbackRowsTest, AMemberMissingOrOfAnotherKindDropsTheEvent) {
  for (const EngineEventCase& c : velatest::EngineEventCases()) {
    if (c.members.empty())
      continue;
    SCOPED_TRACE(c.name);
    for (const char* data : {"not json", "[1]", "\"text\"", "{}"})
      EXPECT_TRUE(Deliver(c.name, data).empty()) << data;
    for (const WireMember& m : c.members) {
      SCOPED_TRACE(m.key);
      EXPECT_TRUE(Deliver(c.name, Data(c.members, m.key)).empty());
      for (const char* other : OtherKinds(m.kind))
        EXPECT_TRUE(Deliver(c.name, Data(c.members, m.key, other)).empty()) << other;
    }
  }
}

TEST_F(CallbackRowsTest, RowsAtTheEdgesOfTheirKinds) {
  velartc::HandBoxResult hands{};
  hands.hands[0] = {0.25f, 0.5f, 0.75f, 1.0f, 4000000000u, 2};
  hands.hands[1] = {-1.5f, 0.1f, 2.0f, 3.0f, 0, 7};
  hands.handCount = 2;
  Expected expected;
  expected.OnHandDetectResult(&hands);
  expected.OnStreamAdd({"s", "u", false, true, false, nullptr, -1});
  expected.OnMessageSendResult(4294967295u, 0);
  expected.OnUserJoined("p", 5);
  const char kHands[] = R"({"l": 0.25, "t": 0.5, "r": 0.75, "b": 1, "a": 4000000000, "s": 2,
      "l1": -1.5, "t1": 0.1, "r1": 2, "b1": 3, "a1": 0, "s1": 7, "handCount": 2})";
  const char kLeave[] = R"({"duration": 1, "txBytes": 4294967296, "rxBytes": 2, "txKBitRate": 1,
      "rxKBitRate": 1, "rxAudioKBitRate": 1, "txAudioKBitRate": 1, "rxVideoKBitRate": 1,
      "txVideoKBitRate": 1, "cpuAppUsage": 0.5, "cpuTotalUsage": 1})";
  const struct {
    const char* name;
    std::string data;
    const char* heard;  // null: dropped
  } cases[] = {
      // Sent by no program, read all the same; its numbers narrowed to 32-bit floats.
      {"OnHandDetectResult", kHands, expected.calls[0].c_str()},
      {"OnHandDetectResult",
       std::string(kHands).replace(std::string(kHands).find("\"s\": 2"), 6, "\"s\": -2"), nullptr},
      // A count of 0 or less comes with no profiles and is handed on as it came.
      {"OnStreamAdd",
       R"({"streamId": "s", "userId": "u", "isScreen": false, "hasVideo": true,
           "hasAudio": false, "profileCount": -1, "profiles": []})",
       expected.calls[1].c_str()},
      // Unsigned members take either sign's 32 bits, but no more.
      {"OnMessageSendResult", R"({"msgid": -1, "error": 0})", expected.calls[2].c_str()},
      {"OnMessageSendResult", R"({"msgid": 4294967296, "error": 0})", nullptr},
      {"OnLeaveChannel", kLeave, nullptr},
      // An int may be written as a whole real number.
      {"OnUserJoined", R"({"uid": "p", "elapsed": 5.0})", expected.calls[3].c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.data);
    const std::vector<std::string> heard = Deliver(c.name, c.data);
    if (c.heard)
      EXPECT_EQ(heard, (std::vector<std::string>{c.heard}));
    else
      EXPECT_TRUE(heard.empty());
  }
}

}  // namespace
