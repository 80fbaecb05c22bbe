// Every method the extension program accepts over its channel, driven with odd arguments:
// the real-time extension's 87 methods and the AI extension's 13 called directly with
// argument texts that are no JSON, no object, or objects whose keys are missing or hold
// values of every other JSON type and range, and whole requests through the request handler
// and the extension manager with odd envelopes. Each call must be answered or refused as
// the handlers' contract says (a refused typed read is code 2 with the argument text, a
// silent method stays silent, nothing answers twice), and afterwards a normal call must
// still work.
//
// Left out: nothing. None of the methods ends the process, closes a window or opens a
// program; "setLogFile" keeps no file, "startAudioMixing" and "StartPlaybackDeviceTest"
// only read the file they are named, the hand models are only read, and "InitLookHub" makes
// only the effect folder of a configuration it accepts (here one in the test's folder). The
// effect platform is the tests' fake function table, so no request leaves the machine.
// HOME and the XDG folders are a temporary folder (the engine fixture's), the loopback room
// a private name space, left when the engine ends.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ceflib/common/util/json_read.h"
#include "extension/ai/ai_extension_registration.h"
#include "extension/ai/ai_wrapper_extension.h"
#include "extension/ipc/channel_server.h"
#include "extension/ipc/context.h"
#include "extension/rtc/tests/vela_extension_test_support.h"
#include "extension/rtc/vela_extension_registration.h"
#include "extension/sdk/data_handle_server.h"
#include "extension/sdk/extension_manager_impl.h"
#include "extension/sdk/extension_method_callback.h"
#include "liveclass/rtc/effect_panel_registry.h"
#include "liveclass/tests/fake_lookkit_table.h"
#include "tests/support/nested_json.h"
#include "tests/support/raw_channel_peer.h"
#include "velartc/vela_loopback.h"

namespace velaext_test {
namespace {

// How a method answers.
enum class Kind {
  kPlain,      // no arguments: always one success
  kValidated,  // typed keys: one success, or code 2 with the argument text
  kOwner,      // validated, but a renderer that is not the owner gets no answer
  kSilent,     // never answers
  kEvent,      // never answers; with readable keys it sends the event named like it
};

// Key types, as the handlers read them. Upper case: typed reads (Text, Int, Bool, Number,
// text Array); lower case: "any" reads (s text, i int, u unsigned 64-bit, f float, b bool,
// l list).
struct Key {
  const char* name;
  char type;
};

struct Method {
  const char* name;
  Kind kind;
  std::vector<Key> keys;
};

const std::vector<Method>& VelaMethods() {
  static const std::vector<Method> methods = {
      {"initialize", Kind::kValidated, {{"appId", 'T'}}},
      {"release", Kind::kPlain, {}},
      {"configureEngine",
       Kind::kValidated,
       {{"token", 'T'}, {"channel", 'T'}, {"uid", 'T'}, {"render_id", 'I'}}},
      {"stopRtc", Kind::kOwner, {{"render_id", 'I'}}},
      {"getVersion", Kind::kPlain, {}},
      {"enableVideo", Kind::kPlain, {}},
      {"disableVideo", Kind::kPlain, {}},
      {"enableAudio", Kind::kPlain, {}},
      {"disableAudio", Kind::kPlain, {}},
      {"startPreview", Kind::kPlain, {}},
      {"stopPreview", Kind::kPlain, {}},
      {"startAudioRecordingDeviceTest", Kind::kValidated, {{"indicateInterval", 'I'}}},
      {"stopAudioRecordingDeviceTest", Kind::kPlain, {}},
      {"startEchoTestWithInterval", Kind::kValidated, {{"inerval", 'I'}}},
      {"stopEchoTest", Kind::kPlain, {}},
      {"enableAudioVolumeIndication", Kind::kValidated, {{"interval", 'I'}, {"smooth", 'I'}}},
      {"setChannelProfile", Kind::kValidated, {{"profile", 'I'}}},
      {"joinChannel", Kind::kPlain, {}},
      {"leaveChannel", Kind::kPlain, {}},
      {"renewToken", Kind::kValidated, {{"token", 'T'}}},
      {"setVideoProfile", Kind::kValidated, {{"profile", 'I'}, {"swapWidthAndHeight", 'B'}}},
      {"setVideoEncoderConfiguration",
       Kind::kValidated,
       {{"width", 'I'}, {"height", 'I'}, {"fps", 'I'}, {"kBitrate", 'I'}}},
      {"setClientRole", Kind::kValidated, {{"role", 'I'}}},
      {"muteLocalAudioStream", Kind::kValidated, {{"mute", 'B'}}},
      {"muteRemoteAudioStream", Kind::kValidated, {{"uid", 'T'}, {"mute", 'B'}}},
      {"muteAllRemoteAudioStreams", Kind::kValidated, {{"mute", 'B'}}},
      {"muteLocalVideoStream", Kind::kValidated, {{"mute", 'B'}}},
      {"muteRemoteVideoStream", Kind::kValidated, {{"uid", 'T'}, {"mute", 'B'}}},
      {"muteAllRemoteVideoStreams", Kind::kValidated, {{"mute", 'B'}}},
      {"startAudioMixing",
       Kind::kValidated,
       {{"filePath", 'T'}, {"loopback", 'B'}, {"replace", 'B'}, {"cycle", 'I'}}},
      {"stopAudioMixing", Kind::kPlain, {}},
      {"pauseAudioMixing", Kind::kPlain, {}},
      {"resumeAudioMixing", Kind::kPlain, {}},
      {"adjustAudioMixingVolume", Kind::kValidated, {{"volume", 'I'}}},
      {"adjustAudioMixingPlayoutVolume", Kind::kValidated, {{"volume", 'I'}}},
      {"adjustAudioMixingPublishVolume", Kind::kValidated, {{"volume", 'I'}}},
      {"getAudioMixingDuration", Kind::kPlain, {}},
      {"getAudioMixingCurrentPosition", Kind::kPlain, {}},
      {"setAudioMixingPosition", Kind::kValidated, {{"position", 'I'}}},
      {"getAudioPlaybackDevices", Kind::kPlain, {}},
      {"setAudioPlaybackDevice", Kind::kValidated, {{"deviceId", 'T'}}},
      {"getAudioRecordingDevices", Kind::kPlain, {}},
      {"setAudioRecordingDevice", Kind::kValidated, {{"deviceId", 'T'}}},
      {"getVideoDevices", Kind::kPlain, {}},
      {"setVideoDevice", Kind::kValidated, {{"deviceId", 'T'}}},
      {"getAudioPlaybackVolume", Kind::kPlain, {}},
      {"setAudioPlaybackVolume", Kind::kValidated, {{"volume", 'I'}}},
      {"getAudioRecordingVolume", Kind::kPlain, {}},
      {"setAudioRecordingVolume", Kind::kValidated, {{"volume", 'I'}}},
      {"setLogFile", Kind::kValidated, {{"filePath", 'T'}}},
      {"setLogFileSize", Kind::kValidated, {{"size", 'I'}}},
      {"setLogFilter", Kind::kValidated, {{"filter", 'I'}}},
      {"StartPlaybackDeviceTest", Kind::kValidated, {{"testAudioFilePath", 'T'}}},
      {"StopPlaybackDeviceTest", Kind::kPlain, {}},
      {"StartAudioDeviceLoopbackTest", Kind::kValidated, {{"indicationInterval", 'I'}}},
      {"StopAudioDeviceLoopbackTest", Kind::kPlain, {}},
      {"enableLocalAudio", Kind::kValidated, {{"enabled", 'B'}}},
      {"enableLocalVideo", Kind::kValidated, {{"enabled", 'B'}}},
      // Effects, effect platform and stickers.
      {"enableEffect", Kind::kValidated, {{"enabled", 'B'}}},
      {"setInitModulePath", Kind::kValidated, {{"effectModulePath", 'T'}}},
      {"setEffectNodes", Kind::kValidated, {{"effectNodePaths", 'A'}}},
      {"addEffectNodes", Kind::kValidated, {{"effectNodePaths", 'A'}}},
      {"removeEffectNodes", Kind::kValidated, {{"effectNodePaths", 'A'}}},
      {"updateNode",
       Kind::kValidated,
       {{"effectNodePath", 'T'}, {"nodeKey", 'T'}, {"nodeValue", 'N'}}},
      {"getNodeValue", Kind::kValidated, {{"effectNodePath", 'T'}, {"nodeKey", 'T'}}},
      {"setColorFilter", Kind::kValidated, {{"resPath", 'T'}}},
      {"setColorFilterIntensity", Kind::kValidated, {{"intensity", 'f'}}},
      {"startHandDetect", Kind::kValidated, {{"algo", 'I'}, {"intervalMS", 'I'}}},
      {"stopHandDetect", Kind::kPlain, {}},
      {"InitLookHub", Kind::kSilent, {}},
      {"uniformFetchEffectList", Kind::kSilent, {{"panel", 's'}, {"callback_id", 'i'}}},
      {"FetchEffectResource", Kind::kSilent, {{"panel", 's'}, {"id", 's'}, {"callback_id", 'i'}}},
      {"FetchEffectResourceByEffectId",
       Kind::kSilent,
       {{"panel", 's'}, {"id", 's'}, {"callback_id", 'i'}}},
      {"GetEffectListPaths", Kind::kSilent, {{"panel", 's'}, {"ids", 'l'}, {"callback_id", 'i'}}},
      {"GetEffectListPathsByEffectId",
       Kind::kSilent,
       {{"panel", 's'}, {"ids", 'l'}, {"callback_id", 'i'}}},
      {"infoStickerAdd", Kind::kEvent, {{"panel", 's'}, {"id", 's'}, {"callback_id", 'i'}}},
      {"infoStickerRemove", Kind::kSilent, {{"ptrSticker", 'u'}}},
      {"infoStickerGetBoundingBox", Kind::kEvent, {{"ptrSticker", 'u'}, {"callback_id", 'i'}}},
      {"infoStickerSetScale",
       Kind::kSilent,
       {{"ptrSticker", 'u'}, {"xScale", 'f'}, {"yScale", 'f'}}},
      {"infoStickerGetScale", Kind::kEvent, {{"ptrSticker", 'u'}, {"callback_id", 'i'}}},
      {"infoStickerSetPosition", Kind::kSilent, {{"ptrSticker", 'u'}, {"x", 'f'}, {"y", 'f'}}},
      {"infoStickerGetPosition", Kind::kEvent, {{"ptrSticker", 'u'}, {"callback_id", 'i'}}},
      {"infoStickerSetZOrder", Kind::kSilent, {{"ptrSticker", 'u'}, {"zOrder", 'i'}}},
      {"infoStickerGetZOrder", Kind::kEvent, {{"ptrSticker", 'u'}, {"callback_id", 'i'}}},
      {"infoStickerSetRotation", Kind::kSilent, {{"ptrSticker", 'u'}, {"angle", 'f'}}},
      {"infoStickerGetRotation", Kind::kEvent, {{"ptrSticker", 'u'}, {"callback_id", 'i'}}},
      {"infoStickerSetVisible", Kind::kSilent, {{"ptrSticker", 'u'}, {"visible", 'b'}}},
  };
  return methods;
}

const std::vector<Method>& AIMethods() {
  static const std::vector<Method> methods = {
      {"orrery_effect_init", Kind::kValidated, {{"workDir", 'T'}, {"modelDir", 'T'}}},
      {"orrery_effect_destroy", Kind::kPlain, {}},
      {"orrery_effect_reload", Kind::kValidated, {{"effectDir", 'T'}}},
      {"orrery_effect_openBeauty", Kind::kValidated, {{"effectDir", 'T'}}},
      {"orrery_effect_openWhiteFilter", Kind::kValidated, {{"effectDir", 'T'}}},
      {"orrery_effect_setIntensity",
       Kind::kValidated,
       {{"intensityType", 'I'}, {"fIntensity", 'N'}}},
      {"orrery_effect_process", Kind::kSilent, {}},
      {"orrery_effect_is_inited", Kind::kPlain, {}},
      {"orrery_effect_enable", Kind::kValidated, {{"enable", 'B'}}},
      {"orrery_effect_is_enable", Kind::kPlain, {}},
      {"orrery_hand_init", Kind::kValidated, {{"modelDir", 'T'}}},
      {"orrery_hand_destroy", Kind::kPlain, {}},
      {"orrery_hand_detect", Kind::kSilent, {}},
  };
  return methods;
}

// A valid value of each key type.
std::string Good(char type) {
  switch (type) {
    case 'T':
    case 's':
      return "\"x\"";
    case 'I':
    case 'N':
    case 'i':
    case 'u':
    case 'f':
      return "1";
    case 'B':
    case 'b':
      return "true";
    case 'A':
    case 'l':
      return "[\"a\"]";
  }
  return "null";
}

// Odd values, each with the key types whose read takes it. A costly value (1 MB of text)
// is tried once per key type, which shows what it can show.
struct OddValue {
  std::string json;
  std::string accepted_by;
  bool once_per_type = false;
};

const std::vector<OddValue>& OddValues() {
  static const std::vector<OddValue> values = {
      {"\"\"", "Tsl"},
      {R"("a\u0000b\n\"'../../etc/passwd")", "Tsl"},
      {"\"" + std::string(1 << 20, 'x') + "\"", "Tsl", true},
      {"\"\xff\xfe\xc3\"", "Tsl"},  // invalid UTF-8
      {"\"12\"", "Tsl"},
      {"0", "INsifbul"},
      {"-1", "INsifbl"},
      {"2147483647", "INsifbul"},
      {"2147483648", "Nsfbul"},
      {"-2147483649", "Nsfbl"},
      {"9223372036854775808", "Nsfbul"},
      {"18446744073709551615", "Nsfbul"},
      {"18446744073709551616", "Nsfbl"},
      {"1e300", "Nsfbl"},
      {"-1e300", "Nsfbl"},
      {"1e-320", "Nsifbul"},
      {"1.0", "INsifbul"},
      {"1.5", "Nsifbul"},
      {"-0.5", "Nsifbl"},
      {"true", "Bsifbul"},
      {"false", "Bsifbul"},
      {"null", "Asifbul"},  // a list without elements travels as null
      {"{}", ""},
      {R"({"a": {"b": [1]}})", ""},
      {"[]", "Al"},
      {R"(["a", 1, true, null])", "Al"},
      {"[{}]", ""},
      {testsupport::NestedArrays(200), ""},
  };
  return values;
}

// Whole argument texts that no method with keys can read.
const std::vector<std::string>& OddTexts() {
  static const std::vector<std::string> texts = {
      "",
      "not json",
      "null",
      "1",
      "\"text\"",
      "[]",
      "[{\"appId\": \"a\"}]",
      "{",
      "{}",
      "{\"a\": 1,}",
      std::string("{\"a\"\0: 1}", 9),
      "\xff\xfe{}",
      testsupport::NestedArrays(2000),
      std::string(1 << 20, '{'),
      "{\"x\": " + testsupport::NestedArrays(990) + "}",
      "{\"x\": " + testsupport::NestedArrays(1100) + "}",
  };
  return texts;
}

// One key set to |value|, every other key valid; or the key left out when |value| is null.
std::string ArgsWith(const Method& method, size_t index, const std::string* value) {
  std::string text = "{";
  for (size_t i = 0; i < method.keys.size(); ++i) {
    if (i == index && !value)
      continue;
    if (text.size() > 1)
      text += ", ";
    text += "\"" + std::string(method.keys[i].name) + "\": ";
    text += i == index ? *value : Good(method.keys[i].type);
  }
  return text + (text.size() > 1 ? ", " : "") + "\"extra\": [1, {\"k\": null}]}";
}

// The answer a call must get.
void ExpectAnswer(const Method& method,
                  const std::string& args,
                  bool readable,
                  const RecordingCallback& answer,
                  size_t events_before,
                  size_t events_after) {
  SCOPED_TRACE(std::string(method.name) + " " + args.substr(0, 200));
  switch (method.kind) {
    case Kind::kPlain:
      ASSERT_EQ(answer.answers, 1);
      EXPECT_FALSE(answer.error) << answer.text;
      break;
    case Kind::kValidated:
      ASSERT_EQ(answer.answers, 1);
      if (readable) {
        EXPECT_FALSE(answer.error) << answer.text.substr(0, 200);
        Json::Value parsed;
        EXPECT_TRUE(util::ParseJsonObject(answer.text, &parsed)) << answer.text;
      } else {
        EXPECT_TRUE(answer.error);
        EXPECT_EQ(answer.error_code, 2);
        // Texts cross the interface NUL-terminated.
        EXPECT_TRUE(answer.text == args.substr(0, args.find('\0'))) << answer.text.substr(0, 200);
      }
      break;
    case Kind::kOwner:
      ASSERT_LE(answer.answers, 1);
      if (!readable) {
        ASSERT_EQ(answer.answers, 1);
        EXPECT_EQ(answer.error_code, 2);
      } else if (answer.answers) {
        EXPECT_FALSE(answer.error);
      }
      break;
    case Kind::kSilent:
      EXPECT_EQ(answer.answers, 0);
      break;
    case Kind::kEvent:
      EXPECT_EQ(answer.answers, 0);
      EXPECT_EQ(events_after - events_before, readable ? 1u : 0u);
      break;
  }
}

class DispatchSweepTest : public VelaExtensionTest {
 protected:
  // The extension's effect objects go while the fake platform that made them is there.
  ~DispatchSweepTest() override { vela_.reset(); }

  RecordingCallback CallAI(const std::string& method, const std::string& args) {
    RecordingCallback callback;
    ai_->CallMethod(method.c_str(), static_cast<int>(method.size()), args.c_str(),
                    static_cast<int>(args.size()), &callback);
    return callback;
  }

  // The events named like |method|, counted only for the methods that send one.
  size_t EventCount(const Method& method) {
    return method.kind == Kind::kEvent ? host_.Events(method.name).size() : 0;
  }

  // Calls every method of |methods| with every odd row; |call| runs one call, |prepare|
  // runs before each method's rows.
  template <typename Call, typename Prepare>
  void Sweep(const std::vector<Method>& methods, Call call, Prepare prepare) {
    for (const Method& method : methods) {
      prepare();
      if (HasFatalFailure())
        return;
      // Whole texts: readable only for methods without keys.
      for (const std::string& text : OddTexts()) {
        const size_t before = EventCount(method);
        RecordingCallback answer = call(method.name, text);
        ExpectAnswer(method, text, method.keys.empty(), answer, before, EventCount(method));
      }
      // Each key missing, then holding each odd value.
      for (size_t k = 0; k < method.keys.size(); ++k) {
        std::vector<std::pair<std::string, bool>> rows;
        rows.emplace_back(ArgsWith(method, k, nullptr), false);
        for (const OddValue& odd : OddValues()) {
          if (odd.once_per_type && !long_tried_.insert(method.keys[k].type).second)
            continue;
          const bool readable = odd.accepted_by.find(method.keys[k].type) != std::string::npos;
          rows.emplace_back(ArgsWith(method, k, &odd.json), readable);
        }
        // A key given twice: the later value counts.
        const std::string good = Good(method.keys[k].type);
        rows.emplace_back("{\"" + std::string(method.keys[k].name) + "\": {}, " +
                              ArgsWith(method, k, &good).substr(1),
                          true);
        for (const auto& [args, readable] : rows) {
          const size_t before = EventCount(method);
          RecordingCallback answer = call(method.name, args);
          ExpectAnswer(method, args, readable, answer, before, EventCount(method));
          if (HasFatalFailure())
            return;
        }
      }
    }
  }

  std::set<char> long_tried_;  // key types the costly values were tried with
  fakelk::FakeTable table_;
  std::unique_ptr<AIWrapperExtension> ai_ = std::make_unique<AIWrapperExtension>();
};

TEST_F(DispatchSweepTest, EveryVelaMethodAnswersOddArgumentsAsItsContractSays) {
  // Each method meets an engine in a call with its camera on (the rows before may have
  // stopped, released or reconfigured it).
  // The engine's events arrive on its own thread, and "OnLeaveChannel" sets the join state
  // idle whenever it lands: the previous rows' events are let in before the leave, and the
  // leave's own before the next join, so neither lands on a join made here.
  auto settle = [this] {
    if (vela_->engine()) {
      ASSERT_EQ(VelaLoopback_WaitIdle(vela_->engine(), 10000), 0);
    }
  };
  auto prepare = [this, settle] {
    host_.Clear();
    settle();
    Call("leaveChannel", "");
    settle();
    Configure("sweeper", 7);
    ASSERT_EQ(Member(Call("startPreview", "").text, "ret"), "0");
    ASSERT_EQ(Member(Call("joinChannel", "").text, "ret"), "0");
  };
  Sweep(
      VelaMethods(),
      [this](const std::string& method, const std::string& args) { return Call(method, args); },
      prepare);
  // Unknown, empty and absent names are code 1.
  for (const char* name : {"", "GETVERSION", "getVersion ", "../release", "\n"}) {
    RecordingCallback answer = Call(name, "{}");
    EXPECT_EQ(answer.answers, 1) << name;
    EXPECT_EQ(answer.error_code, 1) << name;
  }
  RecordingCallback absent;
  vela_->CallMethod(nullptr, 0, nullptr, 0, &absent);
  EXPECT_EQ(absent.error_code, 1);
  RecordingCallback no_args;
  vela_->CallMethod("getVersion", 10, nullptr, 0, &no_args);
  EXPECT_EQ(no_args.answers, 1);
  EXPECT_FALSE(no_args.error);

  // Nothing was lost: a fresh configuration and a call on it answer as usual.
  Configure("sweeper", 7);
  EXPECT_EQ(Member(Call("setClientRole", R"({"role": 1})").text, "ret"), "0");
  EXPECT_EQ(vela_->method_count(), 87u);
  Call("release", "{}");
}

TEST_F(DispatchSweepTest, EveryAIMethodAnswersOddArgumentsAsItsContractSays) {
  Sweep(
      AIMethods(),
      [this](const std::string& method, const std::string& args) { return CallAI(method, args); },
      [] {});
  for (const char* name : {"", "ORRERY_HAND_INIT", "orrery_hand_init\n"}) {
    RecordingCallback answer = CallAI(name, "{}");
    EXPECT_EQ(answer.error_code, 1) << name;
  }
  RecordingCallback absent;
  ai_->CallMethod(nullptr, 0, nullptr, 0, &absent);
  EXPECT_EQ(absent.error_code, 1);
  // Hand detection after an init whose models cannot be read finds no hand.
  ai_->SetHost(&host_, &host_);
  ASSERT_EQ(CallAI("orrery_hand_init", R"({"modelDir": "/nonexistent/../models"})").answers, 1);
  EXPECT_TRUE(ai_->hand_ready());
  std::vector<uint8_t> grey(320 * 240 * 3 / 2, 128);
  velartc::VideoFrame frame{0,
                            320,
                            240,
                            320,
                            160,
                            160,
                            grey.data(),
                            grey.data() + 320 * 240,
                            grey.data() + 320 * 240 * 5 / 4,
                            0,
                            0};
  for (int i = 0; i < 20; ++i)
    ai_->DetectHand(&frame);
  EXPECT_TRUE(host_.Events("OnProcessHand").empty());
  EXPECT_EQ(Member(CallAI("orrery_effect_enable", R"({"enable": true})").text, "ret"), "0");
  EXPECT_EQ(CallAI("orrery_hand_destroy", "").text, "");
  EXPECT_FALSE(ai_->hand_ready());
  EXPECT_EQ(ai_->method_count(), 13u);
}

// The effect-platform methods on a live platform (the fake function table) with one panel
// "p" holding the effect "a" (effect id "ea"): each key of each method missing or odd. None
// answers through its callback; a readable paths request for "p" is answered with one event;
// the platform's requests that do start are answered, and the panel still serves at the end.
TEST_F(DispatchSweepTest, EffectPlatformMethodsTakeOddArgumentsOnALivePlatform) {
  Configure("sweeper", 7);
  const std::string folder = program_.Path("cache");
  Call("InitLookHub", R"({"accessKey": "k", "host": "https://h", "effectDir": ")" + folder + "\"}");
  ASSERT_TRUE(vela_->effect_registry());
  Call("uniformFetchEffectList", R"({"panel": "p", "callback_id": 1})");
  std::vector<fakelk::PendingCall> calls = table_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  fakelk::ObjectPtr effect = table_.MakeUnpackedEffect("a", "ea", "A", program_.Path("effects/a"));
  std::thread([&] { table_.AnswerList(calls[0], {effect}); }).join();
  ASSERT_EQ(host_.Events("uniformFetchEffectListCallback").size(), 1u);

  // The paths requests first: later list requests make panels of the odd names.
  const std::vector<Method> methods = {
      {"GetEffectListPaths", Kind::kSilent, {{"panel", 's'}, {"ids", 'l'}, {"callback_id", 'i'}}},
      {"GetEffectListPathsByEffectId",
       Kind::kSilent,
       {{"panel", 's'}, {"ids", 'l'}, {"callback_id", 'i'}}},
      {"uniformFetchEffectList", Kind::kSilent, {{"panel", 's'}, {"callback_id", 'i'}}},
      {"FetchEffectResource", Kind::kSilent, {{"panel", 's'}, {"id", 's'}, {"callback_id", 'i'}}},
      {"FetchEffectResourceByEffectId",
       Kind::kSilent,
       {{"panel", 's'}, {"id", 's'}, {"callback_id", 'i'}}},
      {"infoStickerAdd", Kind::kEvent, {{"panel", 's'}, {"id", 's'}, {"callback_id", 'i'}}},
  };
  // Valid values that reach the panel and its effect.
  auto good = [](const Method& method, const Key& key) -> std::string {
    if (std::string(key.name) == "panel")
      return "\"p\"";
    if (std::string(key.name) == "ids")
      return R"(["a", "ea"])";
    if (std::string(key.name) == "id")
      return std::string(method.name).find("EffectId") != std::string::npos ? "\"ea\"" : "\"a\"";
    return "9";
  };
  for (const Method& method : methods) {
    const bool paths = std::string(method.name).rfind("GetEffectListPaths", 0) == 0;
    for (size_t k = 0; k < method.keys.size(); ++k) {
      std::vector<std::pair<std::string, bool>> rows;
      for (const OddValue& odd : OddValues()) {
        if (odd.once_per_type && !long_tried_.insert(method.keys[k].type).second)
          continue;
        std::string args = "{";
        for (size_t i = 0; i < method.keys.size(); ++i) {
          args += (i ? ", \"" : "\"") + std::string(method.keys[i].name) + "\": ";
          args += i == k ? odd.json : good(method, method.keys[i]);
        }
        rows.emplace_back(args + "}",
                          odd.accepted_by.find(method.keys[k].type) != std::string::npos);
      }
      for (const auto& [args, readable] : rows) {
        SCOPED_TRACE(std::string(method.name) + " " + args.substr(0, 200));
        const size_t paths_before = host_.Events("GetEffectListPathsCallback").size();
        const size_t added_before = host_.Events("infoStickerAdd").size();
        RecordingCallback answer = Call(method.name, args);
        EXPECT_EQ(answer.answers, 0);
        if (paths) {
          const bool for_p = std::string(method.keys[k].name) != "panel";
          ASSERT_EQ(host_.Events("GetEffectListPathsCallback").size() - paths_before,
                    readable && for_p ? 1u : 0u);
        }
        if (method.kind == Kind::kEvent) {
          ASSERT_EQ(host_.Events("infoStickerAdd").size() - added_before, readable ? 1u : 0u);
        }
        // Requests the platform took are answered: lists fail, downloads finish.
        for (const fakelk::PendingCall& call : table_.TakeCalls()) {
          std::thread([&] {
            if (call.what == "list")
              table_.AnswerFailure(call);
            else
              table_.AnswerFetch(call);
          }).join();
        }
      }
    }
  }
  // The panel still serves: its effect's path is known.
  Call("GetEffectListPaths", R"({"panel": "p", "ids": ["a"], "callback_id": 3})");
  const std::vector<SeenEvent> answers = host_.Events("GetEffectListPathsCallback");
  ASSERT_FALSE(answers.empty());
  Json::Value event, found;
  ASSERT_TRUE(util::ParseJsonObject(answers.back().data, &event));
  ASSERT_TRUE(util::ParseJsonObject(event["result"].asString(), &found));
  EXPECT_EQ(found["a"], program_.Path("effects/a"));
  EXPECT_EQ(event["callback_id"], 3);
  vela_.reset();
  effect.reset();
  EXPECT_EQ(table_.LiveHandles(), 0u);
  EXPECT_EQ(table_.DoubleReleases(), 0);
}

// The request handler over a real channel with the extension manager's real extensions:
// requests are handed over as the channel's dispatch thread would, the replies read from the
// return queue. A request that fails a check of its envelope is dropped without a reply; a
// checked one reaches its method, whose answer (or silence) follows its contract.
class RequestSweepTest : public VelaExtensionTest {
 protected:
  static constexpr int kSentinel = 999999;

  void SetUp() override {
    extension::RegisterVelaExtension();
    extension::RegisterAIExtension();
    peer_ = testsupport::RawChannelPeer::Create();
    server_ = std::make_shared<ipc::ChannelServer>(peer_->name(), ipc::Context::GetInstance());
    ASSERT_TRUE(server_->Init());
    ASSERT_EQ(peer_->ReadServerFrame(10000), std::string("ack", 4));
    ipc::Context::GetInstance()->SetChannelServer(server_);
  }
  void TearDown() override {
    // The process's real-time extension leaves its room and ends its engine.
    Handle(Request("vela", "release", "{}", 1));
    Replies();
    server_.reset();
    ipc::Context::GetInstance()->SetChannelServer(nullptr);
  }

  static std::string Request(const std::string& extension_id,
                             const std::string& method,
                             const std::string& args,
                             int callback_id) {
    Json::Value request(Json::objectValue);
    request["function"] = "CallMethod";
    request["param"]["extension_id"] = extension_id;
    request["param"]["method"] = method;
    request["param"]["method_len"] = static_cast<int>(method.size());
    Json::Value value;
    if (!util::ParseJson(args, &value))
      value = args;
    request["param"]["args"] = value;
    request["param"]["args_len"] = static_cast<int>(args.size());
    request["callback_info"]["callback_id"] = callback_id;
    request["callback_info"]["message_name"] = "msg_reply";
    request["callback_info"]["browser_id"] = 3;
    return request.toStyledString();
  }

  void Handle(const std::string& request) {
    handler_.HandleData(request.data(), static_cast<int>(request.size()));
  }

  // The replies sent since the last look, up to a call that always answers at once.
  std::vector<Json::Value> Replies() {
    Handle(Request("AI", "orrery_effect_is_inited", "{}", kSentinel));
    std::vector<Json::Value> replies;
    for (;;) {
      std::optional<std::string> frame = peer_->ReadServerFrame(30000);
      if (!frame) {
        ADD_FAILURE() << "no answer to the closing call";
        return replies;
      }
      if (frame->size() < 8 || testsupport::BytesInt32(*frame, 0) != 4)
        continue;  // events and video frames
      Json::Value reply;
      EXPECT_TRUE(util::ParseJsonObject(frame->substr(8), &reply));
      if (reply["callback_info"]["callback_id"] == kSentinel)
        return replies;
      replies.push_back(reply);
    }
  }

  ipc::DataHandleServer handler_;
  fakelk::FakeTable table_;
  std::unique_ptr<testsupport::RawChannelPeer> peer_;
  std::shared_ptr<ipc::ChannelServer> server_;
};

TEST_F(RequestSweepTest, OddEnvelopesAreDroppedWithoutAnAnswer) {
  const std::string good = Request("AI", "orrery_effect_destroy", "{}", 5);
  const std::vector<std::string> dropped = {
      "",
      "not json",
      "[" + good + "]",
      "\"CallMethod\"",
      testsupport::NestedArrays(2000),
      "{\"function\": \"CallMethod\"}",
      R"({"function": "CallMethod", "param": null, "callback_info": {}})",
      R"({"function": "callmethod", "param": {}, "callback_info": {}})",
      R"({"function": 1, "param": {}, "callback_info": {}})",
      R"({"function": "CallMethod", "param": [], "callback_info": []})",
      std::string("\xff\xfe") + good,
  };
  for (const std::string& request : dropped)
    Handle(request);
  // Each member of the request with an odd value.
  const struct {
    const char* section;
    const char* key;
  } members[] = {
      {"param", "extension_id"},
      {"param", "method"},
      {"param", "method_len"},
      {"param", "args"},
      {"param", "args_len"},
      {"callback_info", "callback_id"},
      {"callback_info", "message_name"},
      {"callback_info", "browser_id"},
  };
  const std::vector<std::string> odd = {
      "null", "\"5\"", "5.5",  "2147483648", "-2147483649",   "1e300",      "true",
      "[1]",  "{}",    "\"\"", "\"../AI\"",  "\"AI\\u0000\"", "\"\\u00e9\""};
  int checked = 0;
  for (const auto& member : members) {
    for (const std::string& value : odd) {
      Json::Value request;
      ASSERT_TRUE(util::ParseJson(good, &request));
      Json::Value parsed;
      ASSERT_TRUE(util::ParseJson(value, &parsed));
      request[member.section][member.key] = parsed;
      const bool is_text = parsed.isString();
      const bool is_int = parsed.isInt() && !parsed.isBool();
      const std::string key = member.key;
      bool taken = false;
      if (key == "extension_id")
        taken = is_text && parsed.asString() == "AI";
      else if (key == "method")
        taken = is_text;  // any text reaches the extension (an unknown name is code 1)
      else if (key == "args")
        taken = !parsed.isNull();
      else if (key == "message_name")
        taken = is_text;
      else
        taken = is_int;
      SCOPED_TRACE(std::string(member.section) + "." + key + " = " + value);
      Handle(request.toStyledString());
      const std::vector<Json::Value> replies = Replies();
      ASSERT_EQ(replies.size(), taken ? 1u : 0u);
      checked += taken;
    }
  }
  EXPECT_GT(checked, 0);
  // Nothing was lost: an ordinary call is answered.
  Handle(good);
  const std::vector<Json::Value> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["function"], "OnMethodSucceed");
  EXPECT_EQ(replies[0]["msg"]["ret"], 0);
}

TEST_F(RequestSweepTest, EveryMethodOfBothExtensionsAnswersOddArgumentValues) {
  const std::vector<std::string> values = {
      "\"text\"",
      "1e300",
      "-1",
      "true",
      "[1, \"a\"]",
      "{}",
      testsupport::NestedArrays(250),
      R"({"token": 1, "render_id": "7", "enabled": "yes", "ptrSticker": -1, "callback_id": "x"})",
  };
  int id = 1;
  for (const auto& [extension_id, methods] : {std::make_pair(std::string("vela"), &VelaMethods()),
                                              std::make_pair(std::string("AI"), &AIMethods())}) {
    for (const Method& method : *methods) {
      for (const std::string& value : values) {
        SCOPED_TRACE(extension_id + " " + method.name + " " + value.substr(0, 100));
        Handle(Request(extension_id, method.name, value, ++id));
        const std::vector<Json::Value> replies = Replies();
        // The extension sees the value as styled JSON: no object with every key readable.
        const bool answers = method.kind == Kind::kPlain || method.kind == Kind::kValidated ||
                             method.kind == Kind::kOwner;
        ASSERT_EQ(replies.size(), answers ? 1u : 0u);
        if (!answers)
          continue;
        EXPECT_EQ(replies[0]["callback_info"]["callback_id"], id);
        if (method.kind == Kind::kPlain) {
          EXPECT_EQ(replies[0]["function"], "OnMethodSucceed");
        } else {
          EXPECT_EQ(replies[0]["function"], "OnMethodError");
          EXPECT_EQ(replies[0]["error"], 2);
          Json::Value sent;
          ASSERT_TRUE(util::ParseJson(value, &sent));
          EXPECT_EQ(replies[0]["msg"], sent);
        }
      }
    }
  }
  // Nothing was lost: the process's real-time extension configures an engine.
  Handle(Request("vela", "configureEngine",
                 R"({"token": "t", "channel": "c", "uid": "u", "render_id": 4})", 3));
  const std::vector<Json::Value> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["msg"]["ret"], 0);
}

// A method that never answers (a silent one, one that answers with an event, a request
// whose keys cannot be read) holds nothing once it has returned: a page that moves a
// sticker or asks for its position all lesson long leaves no callback and no open call
// behind per request.
TEST_F(RequestSweepTest, UnansweredCallsHoldNothingOnceTheirMethodHasReturned) {
  std::vector<std::pair<std::string, std::string>> silent;
  for (const auto& [extension_id, methods] : {std::make_pair(std::string("vela"), &VelaMethods()),
                                              std::make_pair(std::string("AI"), &AIMethods())}) {
    for (const Method& method : *methods) {
      if (method.kind == Kind::kSilent || method.kind == Kind::kEvent)
        silent.emplace_back(extension_id, method.name);
    }
  }
  ASSERT_FALSE(silent.empty());
  int id = 1;
  auto round = [&] {
    for (const auto& [extension_id, method] : silent)
      Handle(Request(extension_id, method, "{}", ++id));
    EXPECT_TRUE(Replies().empty());
  };
  round();
  const size_t held = sdk_extension::ExtensionMethodCallback::HeldCount();
  for (int i = 0; i < 20; ++i)
    round();
  EXPECT_EQ(sdk_extension::ExtensionMethodCallback::HeldCount(), held);
  EXPECT_EQ(handler_.open_calls(), 0u);
}

}  // namespace
}  // namespace velaext_test
