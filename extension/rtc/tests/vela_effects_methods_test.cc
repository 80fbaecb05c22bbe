// The effect, effect-platform and sticker methods of the real-time extension on the
// loopback engine and a fake function table: answers by kind, silent drops, the sticker
// events and the effect panels' answers as events.
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>

#include "extension/rtc/tests/vela_extension_test_support.h"
#include "liveclass/rtc/effect_panel_registry.h"
#include "liveclass/tests/fake_lookkit_table.h"
#include "tests/support/nested_json.h"

namespace velaext_test {
namespace {

// The table is a member of this class while the wrapper lives in the base fixture, so C++ destroys
// the table first. A test that has made an effect registry therefore drops vela_ itself before it
// ends, as the tests with InitLookHub below do.
class EffectMethodsTest : public VelaExtensionTest {
 protected:
  // A sticker of the loopback engine's effect interface, made directly.
  int64_t AddSticker() {
    // The engine pointer is used unchecked, so a caller needs an engine first, which Configure
    // provides. The handle comes straight from the engine and goes through neither a method call
    // nor an event, so the event list stays empty for the checks that follow.
    const std::string folder = program_.Path("sticker");
    program_.WriteFile("sticker/content.json", "{}");
    return vela_->engine()->getVelaEffect()->infoStickerAdd(folder.c_str());
  }
  std::vector<SeenEvent> EventsNamed(const std::string& name) { return host_.Events(name); }

  fakelk::FakeTable table_;
};

// One call per row on a fixture where Configure has not run. The rows cover three outcomes: an
// answer with "ret", a refusal with code 2, and silence.
TEST_F(EffectMethodsTest, MethodTableAnswersByKind) {
  const struct {
    const char* method;
    const char* args;
    int answers;      // 0: silent
    int error_code;   // 0: success
    // Compared as JSON text, which keeps the number's kind visible: "-1.0" is a real and "-1" an
    // integer, so a handler that changes from one to the other fails its row.
    const char* ret;  // the answer's "ret" on success
  } cases[] = {
      {"enableEffect", R"({"enabled": true})", 1, 0, "0"},
      {"enableEffect", R"({"enabled": 1})", 1, 2, nullptr},
      {"setInitModulePath", R"({"effectModulePath": "/m"})", 1, 0, "0"},
      {"setEffectNodes", R"({"effectNodePaths": []})", 1, 0, "0"},
      {"setEffectNodes", R"({"effectNodePaths": "a"})", 1, 2, nullptr},
      {"addEffectNodes", R"({"effectNodePaths": ["a", "b"]})", 1, 0, "0"},
      {"removeEffectNodes", R"({})", 1, 2, nullptr},
      {"updateNode", R"({"effectNodePath": "n", "nodeKey": "k", "nodeValue": 0.5})", 1, 0, "0"},
      {"updateNode", R"({"effectNodePath": "n", "nodeKey": "k", "nodeValue": "0.5"})", 1, 2,
       nullptr},
      {"getNodeValue", R"({"effectNodePath": "n", "nodeKey": "k"})", 1, 0, "-1.0"},
      {"setColorFilter", R"({"resPath": "/f"})", 1, 0, "0"},
      {"setColorFilterIntensity", R"({"intensity": "0.5"})", 1, 2, nullptr},
      {"setColorFilterIntensity", R"({"intensity": 1})", 1, 0, "0"},
      {"startHandDetect", R"({"algo": 0, "intervalMS": 300})", 1, 0, "-1"},
      {"startHandDetect", R"({"algo": 0})", 1, 2, nullptr},
      {"stopHandDetect", "", 1, 0, "-1"},
      {"InitLookHub", "not json", 0, 0, nullptr},
      {"uniformFetchEffectList", R"({"panel": "p", "callback_id": 12})", 0, 0, nullptr},
      {"FetchEffectResource", R"({"panel": "p", "id": "a", "callback_id": 1})", 0, 0, nullptr},
      {"FetchEffectResourceByEffectId", R"({"panel": "p", "id": "a"})", 0, 0, nullptr},
      {"GetEffectListPaths", R"({"panel": "p", "ids": ["a"], "callback_id": 1})", 0, 0, nullptr},
      {"GetEffectListPathsByEffectId", R"({"panel": "p", "callback_id": 1})", 0, 0, nullptr},
      {"infoStickerRemove", R"({"ptrSticker": 1})", 0, 0, nullptr},
      {"infoStickerSetScale", R"({"ptrSticker": 1, "xScale": 2})", 0, 0, nullptr},
      {"infoStickerSetPosition", R"({"ptrSticker": 1, "x": 0.1, "y": 0.2})", 0, 0, nullptr},
      {"infoStickerSetZOrder", R"({"ptrSticker": 1, "zOrder": 2})", 0, 0, nullptr},
      {"infoStickerSetRotation", R"({"ptrSticker": 1, "angle": 90})", 0, 0, nullptr},
      {"infoStickerSetVisible", R"({"ptrSticker": 1, "visible": true})", 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args);
    RecordingCallback answer = Call(c.method, c.args);
    // The count is checked before the text, since a silent row leaves no text to look at. It also
    // catches a handler that answers twice.
    ASSERT_EQ(answer.answers, c.answers);
    if (!c.answers)
      continue;
    // A refusal returns the argument text unchanged. For example, enableEffect with {"enabled": 1}
    // is refused because 1 is no JSON bool, and the answer is code 2 with exactly {"enabled": 1}.
    if (c.error_code) {
      EXPECT_EQ(answer.error_code, c.error_code);
      EXPECT_EQ(answer.text, c.args);
    } else {
      EXPECT_FALSE(answer.error);
      EXPECT_EQ(Member(answer.text, "ret"), c.ret) << answer.text;
    }
  }
  // Checked once after all rows: without an effect registry, even a well-formed request such as
  // uniformFetchEffectList with callback_id 12 sends no event, so its caller hears nothing at all.
  EXPECT_TRUE(host_.Events().empty());
  // Pins the size of the method table. Adding or removing a method means changing this number
  // along with it.
  EXPECT_EQ(vela_->method_count(), 87u);
}

// Setters are silent and queries answer by an event named after the method. The refused calls in
// between are proved harmless by the position read back afterwards.
TEST_F(EffectMethodsTest, StickerQueriesAnswerWithEventsAndAnyKeysOfTheWrongTypeAreSilent) {
  Configure("u", 1);
  const int64_t sticker = AddSticker();
  ASSERT_GT(sticker, 0);
  const std::string handle = std::to_string(sticker);
  // 0.25 and 0.75 are exact in binary, so they survive a trip through a 32-bit float and can be
  // compared as text later. A value such as 0.1 would come back with extra digits.
  Call("infoStickerSetPosition", R"({"ptrSticker": )" + handle + R"(, "x": 0.25, "y": 0.75})");
  // Wrong types and missing keys change nothing and send nothing.
  Call("infoStickerSetPosition", R"({"ptrSticker": )" + handle + R"(, "x": "0.5", "y": 0.5})");
  // An array cannot be converted to a handle, so the read of "ptrSticker" fails and the valid x
  // and y are not applied.
  Call("infoStickerSetPosition", R"({"ptrSticker": [1], "x": 0.5, "y": 0.5})");
  // "yScale" is missing. The call is dropped whole; the "xScale" it does carry is not applied
  // alone.
  Call("infoStickerSetScale", R"({"ptrSticker": )" + handle + R"(, "xScale": 3})");
  // A query without "callback_id" is dropped too, although the handle is valid.
  Call("infoStickerGetPosition", R"({"ptrSticker": )" + handle + "}");
  EXPECT_TRUE(host_.Events().empty());

  RecordingCallback answer =
      Call("infoStickerGetPosition", R"({"ptrSticker": )" + handle + R"(, "callback_id": 3})");
  EXPECT_EQ(answer.answers, 0);
  // The position is still the one set first. Had either refused call with 0.5 got through, these
  // checks would show it.
  std::vector<SeenEvent> position = EventsNamed("infoStickerGetPosition");
  ASSERT_EQ(position.size(), 1u);
  EXPECT_EQ(Member(position[0].data, "x"), "0.25");
  EXPECT_EQ(Member(position[0].data, "y"), "0.75");
  EXPECT_EQ(Member(position[0].data, "callback_id"), "3");

  float l = 0, t = 0, r = 0, b = 0;
  // The engine's own box serves as the expected value, so the test depends on no particular
  // sticker size.
  ASSERT_EQ(vela_->engine()->getVelaEffect()->infoStickerGetBoundingBox(sticker, &l, &t, &r, &b),
            0);
  Call("infoStickerGetBoundingBox", R"({"ptrSticker": )" + handle + R"(, "callback_id": 4})");
  std::vector<SeenEvent> box = EventsNamed("infoStickerGetBoundingBox");
  ASSERT_EQ(box.size(), 1u);
  Json::Value event;
  // The box is parsed and compared as floats, because the digits of a float widened to double are
  // not known in advance here.
  ASSERT_TRUE(Json::Reader().parse(box[0].data, event));
  EXPECT_FLOAT_EQ(event["left"].asFloat(), l);
  EXPECT_FLOAT_EQ(event["top"].asFloat(), t);
  EXPECT_FLOAT_EQ(event["right"].asFloat(), r);
  // Together with the next check this fixes the wire key as "botom": sending "bottom" in its
  // place, or beside it, fails the test.
  EXPECT_FLOAT_EQ(event["botom"].asFloat(), b);
  EXPECT_FALSE(event.isMember("bottom"));
  EXPECT_EQ(event["callback_id"], 4);

  Call("infoStickerSetZOrder", R"({"ptrSticker": )" + handle + R"(, "zOrder": 5})");
  Call("infoStickerGetZOrder", R"({"ptrSticker": )" + handle + R"(, "callback_id": 5})");
  ASSERT_EQ(EventsNamed("infoStickerGetZOrder").size(), 1u);
  EXPECT_EQ(Member(EventsNamed("infoStickerGetZOrder")[0].data, "zOrder"), "5");
  // The two scales differ, so an answer that mixed up the axes would show "2.0" under "yScale".
  Call("infoStickerSetScale", R"({"ptrSticker": )" + handle + R"(, "xScale": 2, "yScale": 3})");
  Call("infoStickerGetScale", R"({"ptrSticker": )" + handle + R"(, "callback_id": 6})");
  ASSERT_EQ(EventsNamed("infoStickerGetScale").size(), 1u);
  EXPECT_EQ(Member(EventsNamed("infoStickerGetScale")[0].data, "yScale"), "3.0");
  // No angle was set, so only the arrival of the event is checked.
  Call("infoStickerGetRotation", R"({"ptrSticker": )" + handle + R"(, "callback_id": 7})");
  ASSERT_EQ(EventsNamed("infoStickerGetRotation").size(), 1u);
}

// InitLookHub has not run, so there is no panel to take the effect from. The add still sends its
// event, with 4294967295 (2^32 - 1, the 32 bits of -1) as the handle, so the caller can match the
// failure to its request by callback_id.
TEST_F(EffectMethodsTest, AFailedAddSendsTheAllOnesHandle) {
  Configure("u", 1);
  RecordingCallback answer =
      Call("infoStickerAdd", R"({"panel": "p", "id": "e", "callback_id": 7})");
  EXPECT_EQ(answer.answers, 0);
  std::vector<SeenEvent> added = EventsNamed("infoStickerAdd");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(Member(added[0].data, "ptrSticker"), "4294967295");
  EXPECT_EQ(Member(added[0].data, "callback_id"), "7");
  // Before InitLookHub the failure is not reported.
  EXPECT_TRUE(reports_.Matching("VelaWrapperBase::infoStickerAdd").empty());
}

// Follows one registry from creation to release. The steps build on each other: the list answer
// makes effect "a" known to panel "p", the fetch, path and sticker steps use it, and the event
// counts add up over the whole test.
TEST_F(EffectMethodsTest, EffectPlatformAnswersBecomeEvents) {
  Configure("u", 1);
  const std::string folder = program_.Path("cache");
  Call("InitLookHub", R"({"accessKey": "k", "host": "https://h", "effectDir": ")" + folder + "\"}");
  ASSERT_TRUE(vela_->effect_registry());
  EffectPanelRegistry* first = vela_->effect_registry();
  // While a registry exists, a further InitLookHub keeps it, even with a different host. The
  // pointer comparison shows that it was not replaced.
  Call("InitLookHub", R"({"host": "https://other", "effectDir": ")" + folder + "\"}");
  EXPECT_EQ(vela_->effect_registry(), first);

  // With a registry in place, a panel that cannot be found is reported. This call also sends the
  // first of the two infoStickerAdd events counted near the end.
  Call("infoStickerAdd", R"({"panel": "nowhere", "id": "e", "callback_id": 1})");
  EXPECT_TRUE(reports_.Has("VelaWrapperBase::infoStickerAdd GetPannel failed"));

  Call("uniformFetchEffectList", R"({"panel": "p", "callback_id": 12})");
  // The fake table holds the request until the test answers it, which is what keeps panel "p" busy
  // for the next call.
  std::vector<fakelk::PendingCall> calls = table_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  // A second request for the busy panel is answered at once with failure.
  Call("uniformFetchEffectList", R"({"panel": "p", "callback_id": 13})");
  // The refusal of request 13 arrives before the answer to request 12, so answers have to be
  // matched by callback_id and not by order.
  ASSERT_EQ(EventsNamed("uniformFetchEffectListCallback").size(), 1u);
  EXPECT_EQ(Member(EventsNamed("uniformFetchEffectListCallback")[0].data, "success"), "false");
  EXPECT_EQ(Member(EventsNamed("uniformFetchEffectListCallback")[0].data, "callback_id"), "13");

  // The effect has two ids: "a" is the one events and path lists use, and "ea" is the one the
  // ByEffectId methods look up.
  fakelk::ObjectPtr effect = table_.MakeUnpackedEffect("a", "ea", "A", program_.Path("effects/a"));
  // The answer comes from another thread, as a platform callback may. Joining it before the events
  // are read means the test needs no wait and reads no half-finished state.
  std::thread([&] { table_.AnswerList(calls[0], {effect}); }).join();
  std::vector<SeenEvent> lists = EventsNamed("uniformFetchEffectListCallback");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(Member(lists[1].data, "success"), "true");
  EXPECT_EQ(Member(lists[1].data, "callback_id"), "12");
  EXPECT_EQ(Member(lists[1].data, "panel"), "\"p\"");

  // Asked for by "ea", yet the events below name the effect "a".
  Call("FetchEffectResourceByEffectId", R"({"panel": "p", "id": "ea", "callback_id": 2})");
  calls = table_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  std::thread([&] {
    table_.AnswerProgress(calls[0], 0.5);
    table_.AnswerFetch(calls[0]);
  }).join();
  // One event per step, in order: progress gives status 2 with 0.5, completion gives status 1.
  std::vector<SeenEvent> fetched = EventsNamed("FetchResourceCallback");
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(Member(fetched[0].data, "status"), "2");
  EXPECT_EQ(Member(fetched[0].data, "progress"), "0.5");
  EXPECT_EQ(Member(fetched[1].data, "status"), "1");
  EXPECT_EQ(Member(fetched[1].data, "id"), "\"a\"");

  // The empty id adds no entry, so two ids asked for give one path.
  Call("GetEffectListPaths", R"({"panel": "p", "ids": ["a", ""], "callback_id": 3})");
  ASSERT_EQ(EventsNamed("GetEffectListPathsCallback").size(), 1u);
  Json::Value event, paths;
  ASSERT_TRUE(Json::Reader().parse(EventsNamed("GetEffectListPathsCallback")[0].data, event));
  // "result" is JSON text inside a JSON string, so it has to be parsed a second time.
  ASSERT_TRUE(Json::Reader().parse(event["result"].asString(), paths));
  EXPECT_EQ(paths["a"], program_.Path("effects/a"));
  EXPECT_EQ(paths.size(), 1u);

  // "ids" is read element by element: a single value holds no id and is still answered (an
  // empty paths object); an object, or an element that is not text-like, drops the request.
  const struct {
    // Raw JSON, spliced into the request as the value of "ids"; a text therefore carries its own
    // quotes.
    const char* ids;
    bool answered;
  } id_cases[] = {
      {R"("a")", true},         {"5", true},           {"true", true},
      {R"({"k": "a"})", false}, {R"([["a"]])", false},
  };
  for (const auto& c : id_cases) {
    SCOPED_TRACE(c.ids);
    // Events pile up from row to row, so each row counts from where the last one ended.
    const size_t before = EventsNamed("GetEffectListPathsCallback").size();
    for (const char* method : {"GetEffectListPaths", "GetEffectListPathsByEffectId"})
      Call(method, std::string(R"({"panel": "p", "ids": )") + c.ids + R"(, "callback_id": 9})");
    std::vector<SeenEvent> answers = EventsNamed("GetEffectListPathsCallback");
    // Both methods answer under the same event name, so an answered row adds two. The first row
    // goes from 1 to 3, and a dropped row adds none.
    ASSERT_EQ(answers.size(), before + (c.answered ? 2 : 0));
    for (size_t i = before; i < answers.size(); ++i) {
      ASSERT_TRUE(Json::Reader().parse(answers[i].data, event));
      EXPECT_EQ(event["callback_id"], 9);
      ASSERT_TRUE(Json::Reader().parse(event["result"].asString(), paths));
      EXPECT_TRUE(paths.isObject() && paths.empty()) << event["result"];
    }
  }

  Call("infoStickerAdd", R"({"panel": "p", "id": "ea", "callback_id": 8})");
  std::vector<SeenEvent> added = EventsNamed("infoStickerAdd");
  // The earlier event came from the unknown panel "nowhere"; this one carries a real handle.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(Member(added[1].data, "ptrSticker"), "1");
  EXPECT_EQ(Member(added[1].data, "callback_id"), "8");

  // "stopRtc" retires the registry; a later InitLookHub makes a new one.
  Call("stopRtc", R"({"render_id": 1})");
  EXPECT_FALSE(vela_->effect_registry());
  Configure("u", 1);
  Call("InitLookHub", R"({"host": "https://h", "effectDir": ")" + folder + "\"}");
  EXPECT_TRUE(vela_->effect_registry());
  // Both counts must reach zero, so the registry retired by "stopRtc" has to be gone as well as
  // the live one.
  vela_.reset();
  EXPECT_EQ(EffectPanelRegistry::LiveCount(), 0u);
  EXPECT_EQ(EffectPanelRegistry::RetiredCount(), 0u);
  // The test holds a reference of its own to the effect. It must go before the handles are
  // counted, or LiveHandles would include it.
  effect.reset();
  EXPECT_EQ(table_.LiveHandles(), 0u);
  EXPECT_EQ(table_.DoubleReleases(), 0);
}

// An engine made while the effect registry stays (a second renderer takes the engine over,
// or the engine was released) is given the effect platform's resource finder, once.
TEST_F(EffectMethodsTest, AnEngineMadeWhileTheRegistryStaysGetsTheResourceFinder) {
  // Asks the current engine each time, so the count belongs to that engine alone and starts again
  // when a new one is made.
  auto finders_given = [this] {
    return velatest::CallCountOf(vela_->engine(), "setResourceFinder");
  };
  const std::string init =
      R"({"host": "https://h", "effectDir": ")" + program_.Path("cache") + "\"}";
  Configure("u", 1);
  Call("InitLookHub", init);
  EffectPanelRegistry* registry = vela_->effect_registry();
  ASSERT_TRUE(registry);
  EXPECT_EQ(finders_given(), 1u);

  // Another renderer takes the engine over; then the page releases the engine it owns.
  const struct {
    // The rows run in order on the same wrapper: the second releases the engine that the first
    // one's takeover made.
    const char* how;
    bool release_first;
  } cases[] = {{"takeover", false}, {"release", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.release_first) {
      EXPECT_EQ(Member(Call("release", "").text, "ret"), "0");
      ASSERT_FALSE(vela_->engine());
    }
    Configure("v", 2);
    Call("InitLookHub", init);
    EXPECT_EQ(vela_->effect_registry(), registry);
    // One call after both Configure and a repeated InitLookHub: the new engine did get the finder,
    // and the repeat did not set it again.
    EXPECT_EQ(finders_given(), 1u);
  }
  vela_.reset();
  EXPECT_EQ(EffectPanelRegistry::LiveCount(), 0u);
}

// A configuration nested beyond the JSON reader's depth limit is refused like any other it
// cannot read: nothing escapes the call, no registry is left behind, a later one is taken.
TEST_F(EffectMethodsTest, InitLookHubRefusesTextNestedBeyondTheReadersLimit) {
  Configure("u", 1);
  const std::string folder = program_.Path("cache");
  // The closing brace is left off so that a deep member can be appended. The valid keys come
  // first, so a reader that kept what it had parsed before the failure would wrongly make a
  // registry.
  const std::string valid = R"({"host": "https://h", "effectDir": ")" + folder + "\"";
  for (const std::string& deep : {valid + ", \"x\": " + testsupport::NestedArrays(1100) + "}",
                                  testsupport::NestedArrays(100000)}) {
    RecordingCallback answer;
    // jsoncpp reports excessive nesting by throwing, so the handler has to contain that exception
    // itself.
    EXPECT_NO_THROW(answer = Call("InitLookHub", deep));
    EXPECT_EQ(answer.answers, 0);
    EXPECT_FALSE(vela_->effect_registry());
    EXPECT_EQ(EffectPanelRegistry::LiveCount(), 0u);
  }
  // The same configuration without the deep member is accepted, which shows that the nesting
  // caused the refusals and that they left nothing blocking a later call.
  Call("InitLookHub", valid + "}");
  EXPECT_TRUE(vela_->effect_registry());
  EXPECT_EQ(EffectPanelRegistry::LiveCount(), 1u);
  // The platform's objects go while the fake table is there.
  vela_.reset();
  EXPECT_EQ(EffectPanelRegistry::LiveCount(), 0u);
}

}  // namespace
}  // namespace velaext_test
