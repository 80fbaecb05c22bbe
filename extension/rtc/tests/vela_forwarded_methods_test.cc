// The requests exactly as pagehost's forwarding wrapper sends them, fed to the real-time
// extension's method table in the order of a class: each reaches its engine operation with
// the values the page gave and answers in its form (a reply, an event with the request's
// "callback_id", or nothing).
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "extension/rtc/tests/vela_extension_test_support.h"
#include "liveclass/tests/fake_lookkit_table.h"
#include "liveclass/tests/forwarded_requests.h"

namespace velaext_test {
namespace {

using forwarded::Answer;
using forwarded::CompactJson;
using forwarded::ParseJson;

class ForwardedMethodsTest : public VelaExtensionTest {
 protected:
  ForwardedMethodsTest() {
    const std::string devices =
        program_.WriteFile("devices.json", R"({"speakers": [{"name": "S", "id": "s1"}],
          "microphones": [{"name": "A", "id": "a1"}, {"name": "B", "id": "a2"}],
          "cameras": [{"name": "C", "id": "c1"}]})");
    engine_env_.env().Set("VELA_LB_DEVICES", devices);
  }
  // The engine's calls logged so far.
  Json::Value EngineCalls() {
    return vela_->engine() ? ParseJson(velatest::CallLogOf(vela_->engine()))
                           : Json::Value(Json::arrayValue);
  }
  // Answers what the effect platform was asked: the list of any panel holds |effect|; a
  // download completes.
  void AnswerEffectPlatform(const fakelk::ObjectPtr& effect) {
    for (const fakelk::PendingCall& call : table_.TakeCalls()) {
      std::thread([&] {
        if (call.what == "list")
          table_.AnswerList(call, {effect});
        else
          table_.AnswerFetch(call);
      }).join();
    }
  }

  fakelk::FakeTable table_;
};

TEST_F(ForwardedMethodsTest, EveryForwardedRequestReachesTheEngineWithItsValues) {
  VELA_SKIP_WITHOUT_SHM(1);
  const std::string hub_text =
      R"({"host": "https://h", "effectDir": ")" + program_.Path("cache") + "\"}";
  fakelk::ObjectPtr effect = table_.MakeUnpackedEffect("a", "ea", "A", program_.Path("effects/a"));
  program_.WriteFile("effects/a/content.json", "{}");
  for (const forwarded::Request& row : forwarded::kRequests) {
    const std::string method = row.method;
    SCOPED_TRACE(method + " " + row.args);
    // The configuration's text is the extension's own; it travels unparsed either way.
    const std::string args = method == "InitLookHub" ? hub_text : row.args;
    const Json::ArrayIndex calls_before = EngineCalls().size();
    RecordingCallback answer = Call(method, args);
    AnswerEffectPlatform(effect);

    switch (row.answer) {
      case Answer::kRet:
      case Answer::kData:
        ASSERT_EQ(answer.answers, 1);
        ASSERT_FALSE(answer.error) << answer.error_code << " " << answer.text;
        if (row.answer == Answer::kData)
          EXPECT_TRUE(ParseJson(answer.text).isMember("data")) << answer.text;
        else if (row.ret)
          EXPECT_EQ(Member(answer.text, "ret"), row.ret) << answer.text;
        else
          EXPECT_TRUE(ParseJson(answer.text).isMember("ret")) << answer.text;
        break;
      case Answer::kSilent:
      case Answer::kEvent:
        EXPECT_EQ(answer.answers, 0);
        break;
      case Answer::kUnknown:
        ASSERT_EQ(answer.answers, 1);
        EXPECT_EQ(answer.error_code, 1);
        break;
    }

    if (row.engine_op) {
      const Json::Value calls = EngineCalls();
      const Json::Value* reached = nullptr;
      for (Json::ArrayIndex i = calls_before; i < calls.size(); ++i) {
        if (calls[i]["op"] == row.engine_op)
          reached = &calls[i];
      }
      ASSERT_TRUE(reached) << "no " << row.engine_op << " after " << calls_before << " in "
                           << CompactJson(calls);
      if (row.engine_args) {
        const std::string called = CompactJson((*reached)["args"]);
        EXPECT_EQ(called.rfind(row.engine_args, 0), 0u) << called;
      }
    }

    if (row.event) {
      const int callback_id = ParseJson(row.args)["callback_id"].asInt();
      bool found = false;
      for (const SeenEvent& event : host_.Events(row.event))
        found |= ParseJson(event.data)["callback_id"] == callback_id;
      EXPECT_TRUE(found) << row.event << " with callback_id " << callback_id;
    }

    // The set-up the later rows rely on.
    if (method == "configureEngine") {
      ASSERT_TRUE(vela_->engine());
      EXPECT_EQ(vela_->owner_render_id(), 7);
      const std::string folder = program_.Path("sticker");
      program_.WriteFile("sticker/content.json", "{}");
      ASSERT_EQ(vela_->engine()->getVelaEffect()->infoStickerAdd(folder.c_str()), 1);
    } else if (method == "InitLookHub") {
      EXPECT_TRUE(vela_->effect_registry());
    } else if (method == "setAudioRecordingVolume") {
      EXPECT_EQ(vela_->getAudioRecordingVolume(), 77);
    } else if (method == "stopRtc") {
      EXPECT_EQ(vela_->owner_render_id(), -1);
      EXPECT_FALSE(vela_->engine());
    }
  }
  // A sticker added from the effect platform's effect gets a handle of its own.
  std::vector<SeenEvent> added = host_.Events("infoStickerAdd");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(Member(added[0].data, "ptrSticker"), "2");
  vela_.reset();
  effect.reset();
}

// Values at the edges of what pagehost sends reach the engine whole.
TEST_F(ForwardedMethodsTest, EdgeValuesOfTheWireReachTheEngine) {
  Configure("u", 1);
  const struct {
    const char* method;
    const char* args;
    const char* engine_args;  // the engine call's arguments, compact
  } cases[] = {
      // Z orders are unsigned 32-bit on both sides: the high half travels as such.
      {"infoStickerSetZOrder", R"({"ptrSticker":1,"zOrder":3000000000})", "[1,3000000000]"},
      {"infoStickerSetZOrder", R"({"ptrSticker":1,"zOrder":4294967295})", "[1,4294967295]"},
      {"infoStickerSetZOrder", R"({"ptrSticker":1,"zOrder":-1})", "[1,4294967295]"},
      // A handle is its low 32 bits.
      {"infoStickerSetVisible", R"({"ptrSticker":4294967298,"visible":true})", "[2,true]"},
      // An empty node list travels as null, or as an empty array.
      {"addEffectNodes", R"({"effectNodePaths":null})", "[[],0]"},
      {"removeEffectNodes", R"({"effectNodePaths":[]})", "[[],0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args);
    const Json::ArrayIndex before = EngineCalls().size();
    Call(c.method, c.args);
    const Json::Value calls = EngineCalls();
    ASSERT_GT(calls.size(), before);
    const Json::Value& last = calls[calls.size() - 1];
    EXPECT_EQ(last["op"].asString(), c.method);
    EXPECT_EQ(CompactJson(last["args"]), c.engine_args);
  }
}

}  // namespace
}  // namespace velaext_test
