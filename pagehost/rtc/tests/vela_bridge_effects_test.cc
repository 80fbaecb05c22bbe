// The live-class object's effect side on the renderer fakes: the initLookHub configuration,
// the effect platform's answers to the page's functions, info stickers in process (over the
// loopback engine and a fake function table) and in separate mode (the extension program's
// answers through VelaCallback to the AI object), and the AI object's delegate.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <thread>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "liveclass/rtc/effect_panel_registry.h"
#include "liveclass/tests/fake_lookkit_table.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/rtc/vela_wrapper_process.h"
#include "pagehost/tests/fake_page_values.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// The in-process wrapper, keeping what reaches its effect-platform operations.
class RecordingWrapper : public VelaWrapper {
 public:
  // The configuration is recorded before it is passed on, so a test sees what was sent whatever
  // the base class then does with it. A null pointer is kept as an empty text, because a
  // std::string cannot be built from null.
  void InitLookHub(const char* configuration) override {
    configurations.push_back(configuration ? configuration : "");
    VelaWrapper::InitLookHub(configuration);
  }
  // The callback id is kept because the test has no other view of the number the bridge gave the
  // page's function. With it a test can play the effect platform and answer through
  // FetchResourceCallback by hand.
  void FetchEffectResource(std::string panel, std::string id, int callback_id) override {
    resource_ids.push_back(callback_id);
    VelaWrapper::FetchEffectResource(panel, id, callback_id);
  }
  // One entry for each call, in call order. The fixture's InitLookHub tells a sent configuration
  // from a refused one by whether this list grew.
  std::vector<std::string> configurations;
  std::vector<int> resource_ids;
};

// Calls go from the fake page through a function on object_ or ai_object_ to a bridge, and from
// there to the wrapper the factory made. The wrapper is in process unless a test calls
// UseForwardingWrapper. Work that answers post to the renderer thread waits until the test calls
// thread_.RunUntilIdle.
class VelaBridgeEffectsTest : public testing::Test {
 protected:
  VelaBridgeEffectsTest() : page_(7, "coursehttps://lesson.test/index.html") {
    SCReporter::SetSuppressed(true);
    // The program folder must be named and its config.json written before LoadConfig runs, since
    // the configuration is read from there.
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    program_.WriteFile("config.json", R"({"debug": true, "cache": "EffectsCache"})");
    util::LoadConfig(true);
    // The hook captures this fixture, so the destructor has to take it away again before log_ is
    // gone.
    plat::SetDebugOutputHook([this](const std::string& line) { log_.push_back(line); });
    // The factory must be set before MakeVelaBridge, which gets its wrapper through it. The lambda
    // keeps a plain pointer on the way, which is how tests look inside a wrapper that the bridge
    // owns.
    VelaBridge::SetWrapperFactory([this]() -> VelaWrapperBase* {
      wrapper_ = new RecordingWrapper();
      return wrapper_;
    });
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    ai_object_ = CefV8Value::CreateObject(nullptr, nullptr);
    // The AI object comes first because the live-class object is handed it when made; that link
    // lets sticker calls on the AI object reach the bridge.
    ai_ = MakeAIBridge(page_.context(), page_.browser(), ai_object_);
    CefRefPtr<BaseBridge> made = MakeVelaBridge(page_.context(), page_.browser(), object_, ai_);
    // The cast is unchecked and relies on MakeVelaBridge returning a VelaBridge.
    bridge_ = static_cast<VelaBridge*>(made.get());
  }
  // The factory and the separate mode outlive a fixture, so both are put back for the next test.
  // The bridges are released and dropped before the queue is run, so tasks still waiting are run
  // while the page and the renderer thread exist. The log hook goes last because those tasks may
  // still write lines.
  ~VelaBridgeEffectsTest() override {
    VelaBridge::SetWrapperFactory(nullptr);
    SetSeparationProcess(false);
    bridge_->Release();
    ai_->Release();
    bridge_ = nullptr;
    ai_ = nullptr;
    thread_.RunUntilIdle();
    plat::SetDebugOutputHook(nullptr);
  }
  // The function is looked up on object_ at each call, so after UseForwardingWrapper the same
  // helper reaches the new bridge.
  cefshim::NativeCallResult Call(const std::string& method, const CefV8ValueList& arguments = {}) {
    return page_.CallFromPage(object_->GetValue(method), arguments);
  }
  cefshim::NativeCallResult CallAI(const std::string& method, const CefV8ValueList& arguments) {
    return page_.CallFromPage(ai_object_->GetValue(method), arguments);
  }
  // The configuration the wrapper received from initLookHub with |members|, or "" when
  // nothing was sent.
  std::string InitLookHub(const std::vector<std::pair<std::string, CefRefPtr<CefV8Value>>>& m) {
    // This needs the in-process wrapper: after UseForwardingWrapper wrapper_ is null and the
    // helper must not be called.
    CefRefPtr<CefV8Value> config = CefV8Value::CreateObject(nullptr, nullptr);
    for (const auto& member : m)
      config->SetValue(member.first, member.second, V8_PROPERTY_ATTRIBUTE_NONE);
    // The count is taken first because back() alone would show an earlier call's configuration
    // when this one is refused.
    const size_t before = wrapper_->configurations.size();
    Call("initLookHub", {config});
    return wrapper_->configurations.size() > before ? wrapper_->configurations.back() : "";
  }
  // The engine in this process with panel "p" listing the unpacked effect "ea" (kept alive
  // by the answer).
  fakelk::ObjectPtr ListOneEffect() {
    // The order matters: the engine is initialized and configured before initLookHub, and the
    // registry checked below must exist before a list is fetched. These are EXPECT checks because
    // ASSERT needs a function returning void, so callers test HasFailure() before they go on.
    EXPECT_EQ(Call("initialize", {Str("app")}).value->GetIntValue(), 0);
    EXPECT_EQ(Call("configureEngine", {Str("t"), Str("c"), Str("u")}).value->GetIntValue(), 0);
    InitLookHub({{"accessKey", Str("k")}, {"host", Str("https://h")}, {"effectDir", Str("fx")}});
    EXPECT_TRUE(wrapper_->effect_registry());
    // Page function 5 is taken by this helper; a test using it should give its own functions other
    // ids.
    Call("uniformFetchEffectList", {Str("p"), page_.MakePageFunction(5)});
    // The fetch stays pending in the fake table until it is answered, so the test decides when and
    // on which thread the list arrives.
    std::vector<fakelk::PendingCall> calls = table_.TakeCalls();
    EXPECT_EQ(calls.size(), 1u);
    fakelk::ObjectPtr effect =
        table_.MakeUnpackedEffect("a", "ea", "A", program_.Path("effects/a"));
    // Guards calls[0] when the count check above has failed, since EXPECT does not stop the
    // function.
    if (!calls.empty())
      std::thread([&] { table_.AnswerList(calls[0], {effect}); }).join();
    // The answer came on another thread, so page function 5 is checked only after the renderer
    // queue has run.
    thread_.RunUntilIdle();
    EXPECT_EQ(page_.invocations().InvocationsOf(5).size(), 1u);
    return effect;
  }
  // Replaces the bridge with one whose wrapper forwards to the extension program, as a
  // bridge made in separate mode has.
  void UseForwardingWrapper() {
    // The old bridge is released before its successor is made, and the factory is changed in
    // between so that the successor gets the forwarding wrapper.
    bridge_->Release();
    VelaBridge::SetWrapperFactory([]() -> VelaWrapperBase* { return new VelaWrapperProcess(); });
    // The recorded pointer belonged to the old bridge and would dangle once that bridge is gone.
    wrapper_ = nullptr;
    // A fresh script object keeps the old bridge's functions out of later calls. The AI object
    // stays the same and is handed to the new bridge.
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<BaseBridge> made = MakeVelaBridge(page_.context(), page_.browser(), object_, ai_);
    bridge_ = static_cast<VelaBridge*>(made.get());
  }
  // Matches part of a line, and searches everything since the fixture was made unless the test
  // clears log_ first.
  bool Logged(const std::string& text) {
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  // First made, last gone: the bridge's effect panels release their records through it.
  fakelk::FakeTable table_;
  // Members are destroyed in reverse order, so the page goes before the renderer thread it runs
  // on, and the environment setting ends before the folder it names is removed.
  velatest::EngineEnv engine_env_;
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  std::vector<std::string> log_;
  RecordingWrapper* wrapper_ = nullptr;  // owned by the bridge
  CefRefPtr<BaseBridge> ai_;
  CefRefPtr<VelaBridge> bridge_;
  CefRefPtr<CefV8Value> object_;
  CefRefPtr<CefV8Value> ai_object_;
};

TEST_F(VelaBridgeEffectsTest, InitLookHubSendsTheKeysThePageGave) {
  Json::Value sent;
  ASSERT_TRUE(Json::Reader().parse(
      InitLookHub({{"accessKey", Str("k")}, {"host", Str("https://h")}, {"retryCount", Int(3)}}),
      sent));
  // The page gave three keys and five arrive: appVersion and sdkVersion are added on the way. The
  // names are compared in alphabetical order, as jsoncpp lists them.
  EXPECT_EQ(sent.getMemberNames(), (std::vector<std::string>{"accessKey", "appVersion", "host",
                                                             "retryCount", "sdkVersion"}));
  EXPECT_EQ(sent["retryCount"], 3);
  // An empty effectDir is accepted and becomes the folder "default" under the cache folder, while
  // "fx" below becomes a folder of that name.
  ASSERT_TRUE(Json::Reader().parse(InitLookHub({{"effectDir", Str("")}}), sent));
  EXPECT_EQ(sent["effectDir"], util::GetCacheDirA() + "/default");
  ASSERT_TRUE(Json::Reader().parse(InitLookHub({{"effectDir", Str("fx")}}), sent));
  EXPECT_EQ(sent["effectDir"], util::GetCacheDirA() + "/fx");
  // Refused: nothing is sent.
  const std::vector<std::pair<std::string, CefRefPtr<CefV8Value>>> refused[] = {
      {{"effectDir", Str("../x")}}, {{"effectDir", Str("a/b")}}, {{"deviceId", Str("")}},
      {{"accessKey", Int(5)}},      {{"retryCount", Int(-1)}},
  };
  // Each row has one member, so a failure points to a single rule: no path leading upward, no
  // separator in the folder name, no empty deviceId, no number for a text, no negative count.
  for (const auto& members : refused)
    EXPECT_EQ(InitLookHub(members), "") << members[0].first;
  // Not an object: nothing either.
  Call("initLookHub", {Str("{}")});
  // Three configurations were accepted above; the five refused rows and the plain string must have
  // added none.
  EXPECT_EQ(wrapper_->configurations.size(), 3u);
}

TEST_F(VelaBridgeEffectsTest, AResourceFunctionStaysForProgressAndGoesAfterTheLastAnswer) {
  const CefRefPtr<CefV8Value> function = page_.MakePageFunction(41);
  Call("fetchEffectResource", {Str("p"), Str("a"), function});
  Call("fetchEffectResource", {Str(""), Str("a"), function});  // refused, nothing registered
  // Two calls were made but one got through, so the call with the empty panel stopped before the
  // wrapper.
  ASSERT_EQ(wrapper_->resource_ids.size(), 1u);
  const int id = wrapper_->resource_ids[0];
  // Answers from another thread reach the page on the renderer thread.
  std::thread([&] {
    // Status 2 is progress and keeps the function; status 1 ends the request. The first status 1
    // is still delivered and removes the function, so the fourth answer finds nobody to call.
    bridge_->FetchResourceCallback("p", "a", 0.5, 2, id);
    bridge_->FetchResourceCallback("p", "a", 0.75, 2, id);
    bridge_->FetchResourceCallback("p", "a", 1.0, 1, id);
    bridge_->FetchResourceCallback("p", "a", 1.0, 1, id);
  }).join();
  thread_.RunUntilIdle();
  const std::vector<cefshim::PageInvocation> heard = page_.invocations().InvocationsOf(41);
  // Four answers minus the one after the end: progress 0.5, 0.75 and 1.0. The page gets the id,
  // the progress and the status, but not the panel.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].arguments[0]->GetStringValue().ToString(), "a");
  EXPECT_DOUBLE_EQ(heard[0].arguments[1]->GetDoubleValue(), 0.5);
  EXPECT_EQ(heard[0].arguments[2]->GetIntValue(), 2);
  EXPECT_EQ(heard[2].arguments[2]->GetIntValue(), 1);
}

TEST_F(VelaBridgeEffectsTest, PageMethodChecks) {
  // With the key missing the answer is read as the integer -1; with both arguments it is read as
  // the double -1.0. No initialize has run in this test.
  EXPECT_EQ(Call("getNodeValue", {Str("n")}).value->GetIntValue(), -1);
  EXPECT_EQ(Call("getNodeValue", {Str("n"), Str("k")}).value->GetDoubleValue(), -1.0);
  // An empty panel registers nothing and sends nothing.
  Call("uniformFetchEffectList", {Str(""), page_.MakePageFunction(1)});
  // The answer is delivered straight to the bridge, to show that the refused call left no function
  // behind under the empty panel.
  bridge_->uniformFetchEffectListCallback("", true, "x", 0);
  thread_.RunUntilIdle();
  EXPECT_TRUE(page_.invocations().InvocationsOf(1).empty());
  // The delegate's hand detection alternates.
  AIBridge::Delegate* delegate = bridge_.get();
  // Stopping before any start gives -1, and so does a second start below. The first start may
  // return anything but -2; what counts is that the flag turns on, and that the stop turns it off.
  EXPECT_EQ(delegate->StopHandDetect(), -1);
  EXPECT_NE(delegate->StartHandDetect(), -2);
  EXPECT_TRUE(bridge_->hand_detecting());
  EXPECT_EQ(delegate->StartHandDetect(), -1);
  delegate->StopHandDetect();
  EXPECT_FALSE(bridge_->hand_detecting());
}

// The effect-platform methods answer through the page's function; the call itself gives the
// page no value, whether the request went out or not.
TEST_F(VelaBridgeEffectsTest, EffectPlatformMethodsAnswerThePageNoValue) {
  CefRefPtr<CefV8Value> ids = CefV8Value::CreateArray(1);
  ids->SetValue(0, Str("a"));
  CefRefPtr<CefV8Value> config = CefV8Value::CreateObject(nullptr, nullptr);
  config->SetValue("accessKey", Str("k"), V8_PROPERTY_ATTRIBUTE_NONE);
  const std::vector<std::pair<std::string, CefV8ValueList>> calls = {
      {"initLookHub", {config}},
      {"uniformFetchEffectList", {Str("p"), page_.MakePageFunction(1)}},
      {"fetchEffectResource", {Str("p"), Str("a"), page_.MakePageFunction(2)}},
      {"fetchEffectResourceByEffectId", {Str("p"), Str("a"), page_.MakePageFunction(3)}},
      {"getEffectListPaths", {Str("p"), ids, page_.MakePageFunction(4)}},
      {"getEffectListPathsByEffectId", {Str("p"), ids, page_.MakePageFunction(5)}},
      {"getEffectListPaths", {Str("p"), ids}},
  };
  for (const auto& call : calls) {
    // The argument count is in the trace because getEffectListPaths appears twice, the second time
    // without a function.
    SCOPED_TRACE(call.first + " with " + std::to_string(call.second.size()) + " arguments");
    const cefshim::NativeCallResult result = Call(call.first, call.second);
    EXPECT_TRUE(result.exception.empty());
    EXPECT_TRUE(result.value->IsUndefined());
  }
}

TEST_F(VelaBridgeEffectsTest, InProcessStickersFromTheEffectPlatform) {
  fakelk::ObjectPtr effect = ListOneEffect();
  // ListOneEffect cannot stop the test itself, so a failed setup is caught here.
  ASSERT_FALSE(HasFailure());

  AIBridge::Delegate* delegate = bridge_.get();
  // Adding the same effect twice makes two stickers with keys 1 and 2; a key stands for a sticker,
  // not for an effect.
  EXPECT_EQ(delegate->addInfoSticker("p", "ea", 0), 1);
  EXPECT_EQ(delegate->addInfoSticker("p", "ea", 0), 2);
  EXPECT_EQ(delegate->addInfoSticker("p", "missing", 0), 0);  // failed: nothing entered
  EXPECT_EQ(bridge_->stickers().size(), 2u);
  delegate->setInfoStickerPosition(1, 0.25f, 0.75f);
  float x = 0, y = 0, l = 0, t = 0, r = 0, b = 0;
  delegate->getInfoStickerPosition(1, &x, &y, 0);
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_FLOAT_EQ(y, 0.75f);
  delegate->getInfoStickerBoundingbox(1, &l, &t, &r, &b, 0);
  // Only the order of the edges is checked, not the size of the box.
  EXPECT_LT(l, r);
  delegate->removeInfoSticker(1);
  // Cleared so that the line searched for can only come from the call on the removed sticker.
  log_.clear();
  delegate->setInfoStickerScale(1, 2, 2);
  EXPECT_TRUE(Logged("VelaBridge::setInfoStickerScale sticker_info_map_ find failed"));
  EXPECT_EQ(bridge_->stickers().size(), 1u);

  // The AI object's page method reaches the same table.
  const CefRefPtr<CefV8Value> added = page_.MakePageFunction(6);
  // The answer is key 3: the failed add used up no number, and the key of the removed sticker 1 is
  // not given out again.
  CallAI("addInfoSticker", {Str("p"), Str("ea"), added});
  thread_.RunUntilIdle();
  ASSERT_EQ(page_.invocations().InvocationsOf(6).size(), 1u);
  EXPECT_EQ(page_.invocations().InvocationsOf(6)[0].arguments[0]->GetIntValue(), 3);
  effect.reset();
}

// Leaving the class (release) and joining again makes a new engine: it is given the effect
// platform's resource finder like the first one, once, and the page's effect panels stay.
TEST_F(VelaBridgeEffectsTest, AnEngineMadeAfterReleaseGetsTheResourceFinder) {
  // The engine is read from the wrapper at each call, so the count is that of the current engine
  // and starts anew after a release.
  auto finders_given = [this] {
    return velatest::CallCountOf(wrapper_->engine(), "setResourceFinder");
  };
  ASSERT_EQ(Call("initialize", {Str("app")}).value->GetIntValue(), 0);
  ASSERT_EQ(Call("configureEngine", {Str("t"), Str("c"), Str("u")}).value->GetIntValue(), 0);
  InitLookHub({{"accessKey", Str("k")}, {"host", Str("https://h")}, {"effectDir", Str("fx")}});
  EffectPanelRegistry* registry = wrapper_->effect_registry();
  ASSERT_TRUE(registry);
  EXPECT_EQ(finders_given(), 1u);

  // Two rounds show that a second release and rejoin behave like the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Call("release").value->GetIntValue(), 0);
    ASSERT_FALSE(wrapper_->engine());
    ASSERT_EQ(Call("initialize", {Str("app")}).value->GetIntValue(), 0);
    ASSERT_EQ(Call("configureEngine", {Str("t"), Str("c"), Str("u")}).value->GetIntValue(), 0);
    ASSERT_TRUE(wrapper_->engine());
    InitLookHub({{"accessKey", Str("k")}, {"host", Str("https://h")}, {"effectDir", Str("fx")}});
    // The same pointer means the registry was kept, not rebuilt. The count of 1 then rules out
    // both a new engine left without a finder and one given it twice.
    EXPECT_EQ(wrapper_->effect_registry(), registry);
    EXPECT_EQ(finders_given(), 1u);
  }
}

// A bridge whose extension program did not start keeps the engine in this process, while
// another frame's started and the mode now says separate: the AI object waits for answers,
// which no extension program will send, so the bridge gives them as the in-process road does.
TEST_F(VelaBridgeEffectsTest, AnInProcessWrapperAnswersStickersWhileTheModeSaysSeparate) {
  fakelk::ObjectPtr effect = ListOneEffect();
  ASSERT_FALSE(HasFailure());
  // The mode changes after the bridge was made, so the bridge keeps its in-process wrapper.
  SetSeparationProcess(true);
  CallAI("addInfoSticker", {Str("p"), Str("ea"), page_.MakePageFunction(20)});
  EXPECT_EQ(HeardBy(page_, 20), std::vector<std::string>{"1"});
  CallAI("addInfoSticker", {Str("p"), Str("missing"), page_.MakePageFunction(21)});
  EXPECT_EQ(HeardBy(page_, 21), std::vector<std::string>{"0"});  // failed: nothing entered
  ASSERT_EQ(bridge_->stickers().size(), 1u);

  CallAI("setInfoStickerPosition",
         {Int(1), CefV8Value::CreateDouble(0.25), CefV8Value::CreateDouble(0.75)});
  const struct {
    const char* getter;
    size_t values;
  } getters[] = {{"getInfoStickerBoundingbox", 4},
                 {"getInfoStickerScale", 2},
                 {"getInfoStickerPosition", 2},
                 {"getInfoStickerZOrder", 1},
                 {"getInfoStickerRotation", 1}};
  // The id is raised before use, so the getters get functions 31 to 35 in table order, and the
  // position getter, third in the table, has 33.
  int64_t id = 30;
  for (const auto& g : getters) {
    SCOPED_TRACE(g.getter);
    CallAI(g.getter, {Int(1), page_.MakePageFunction(++id)});
    // Read without running the renderer queue first, so the answer has to be there when the call
    // returns.
    const std::vector<cefshim::PageInvocation> heard = page_.invocations().InvocationsOf(id);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].arguments.size(), g.values);
  }
  const std::vector<cefshim::PageInvocation> position = page_.invocations().InvocationsOf(33);
  ASSERT_EQ(position.size(), 1u);
  // 0.25 and 0.75 are exact in binary, so they survive a pass through float and can be compared as
  // doubles.
  EXPECT_DOUBLE_EQ(position[0].arguments[0]->GetDoubleValue(), 0.25);
  EXPECT_DOUBLE_EQ(position[0].arguments[1]->GetDoubleValue(), 0.75);
  thread_.RunUntilIdle();
  // No function may be left waiting for an extension program's answer, the failed add included.
  EXPECT_EQ(static_cast<AIBridge*>(ai_.get())->waiting_sticker_answers(), 0u);
  effect.reset();
}

TEST_F(VelaBridgeEffectsTest, AnswerRowsOfTheExtensionProgram) {
  // The mode is set before the new bridge is made, so bridge and AI object both work in separate
  // mode from the first call.
  SetSeparationProcess(true);
  UseForwardingWrapper();
  VelaCallback* callback = VelaCallback::GetInstance();
  // The effect platform's three answers, each for a function the page registered.
  Call("uniformFetchEffectList", {Str("p"), page_.MakePageFunction(1)});
  // Each kind of request numbers its functions from 0 by itself, which is why the three answers
  // below all carry callback_id 0 and still reach different functions.
  Call("fetchEffectResource", {Str("p"), Str("a"), page_.MakePageFunction(2)});
  CefRefPtr<CefV8Value> ids = CefV8Value::CreateArray(1);
  ids->SetValue(0, Str("a"));
  Call("getEffectListPaths", {Str("p"), ids, page_.MakePageFunction(3)});
  // The same answer is sent twice, with callback_id as a text and then as a number; the page must
  // hear it once.
  callback->OnCallMethod("uniformFetchEffectListCallback",
                         R"({"panel":"p","success":true,"result":"L","callback_id":"0"})");
  callback->OnCallMethod("uniformFetchEffectListCallback",
                         R"({"panel":"p","success":true,"result":"L","callback_id":0})");
  callback->OnCallMethod("FetchResourceCallback",
                         R"({"panel":"p","id":"a","progress":1.0,"status":1,"callback_id":0})");
  callback->OnCallMethod("GetEffectListPathsCallback",
                         R"({"panel":"p","result":"P","callback_id":0})");
  thread_.RunUntilIdle();
  EXPECT_EQ(HeardBy(page_, 1), std::vector<std::string>{"\"L\""});
  EXPECT_EQ(HeardBy(page_, 2), std::vector<std::string>{"\"a\",1,1"});
  EXPECT_EQ(HeardBy(page_, 3), std::vector<std::string>{"\"P\""});

  // The sticker answers go to the AI object's waiting functions.
  CallAI("addInfoSticker", {Str("p"), Str("ea"), page_.MakePageFunction(10)});
  // The answer whose callback_id is a text is not taken: had it been, sticker 1 would hold
  // 4294967295 instead of 77.
  callback->OnCallMethod("infoStickerAdd", R"({"ptrSticker":4294967295,"callback_id":"0"})");
  callback->OnCallMethod("infoStickerAdd", R"({"ptrSticker":77,"callback_id":0})");
  thread_.RunUntilIdle();
  // The page hears the bridge's own key, 1, while the extension program's value 77 stays in the
  // sticker table under that key.
  EXPECT_EQ(HeardBy(page_, 10), std::vector<std::string>{"1"});
  EXPECT_EQ(bridge_->stickers().at(1), 77);

  // All five getters wait at the same time, each under number 0 of its own kind, so an answer is
  // matched by its method name as well as its callback_id.
  CallAI("getInfoStickerPosition", {Int(1), page_.MakePageFunction(11)});
  CallAI("getInfoStickerBoundingbox", {Int(1), page_.MakePageFunction(12)});
  CallAI("getInfoStickerScale", {Int(1), page_.MakePageFunction(13)});
  CallAI("getInfoStickerZOrder", {Int(1), page_.MakePageFunction(14)});
  CallAI("getInfoStickerRotation", {Int(1), page_.MakePageFunction(15)});
  callback->OnCallMethod("infoStickerGetPosition", R"({"x":0.25,"y":0.75,"callback_id":0})");
  // The bottom edge travels under the key "botom", spelled that way in the message; the check of
  // argument 3 below shows it is read.
  callback->OnCallMethod("infoStickerGetBoundingBox",
                         R"({"left":0.15,"top":0.65,"right":0.35,"botom":0.85,"callback_id":0})");
  callback->OnCallMethod("infoStickerGetScale", R"({"xScale":2,"yScale":3,"callback_id":0})");
  callback->OnCallMethod("infoStickerGetZOrder", R"({"zOrder":4,"callback_id":0})");
  callback->OnCallMethod("infoStickerGetRotation", R"({"angle":90,"callback_id":0})");
  thread_.RunUntilIdle();
  const std::vector<cefshim::PageInvocation> position = page_.invocations().InvocationsOf(11);
  ASSERT_EQ(position.size(), 1u);
  EXPECT_DOUBLE_EQ(position[0].arguments[0]->GetDoubleValue(), 0.25);
  EXPECT_DOUBLE_EQ(position[0].arguments[1]->GetDoubleValue(), 0.75);
  const std::vector<cefshim::PageInvocation> box = page_.invocations().InvocationsOf(12);
  ASSERT_EQ(box.size(), 1u);
  // 0.85 has no exact binary form, so the value is compared as a float.
  EXPECT_FLOAT_EQ(static_cast<float>(box[0].arguments[3]->GetDoubleValue()), 0.85f);
  EXPECT_EQ(HeardBy(page_, 13), std::vector<std::string>{"2,3"});
  EXPECT_EQ(HeardBy(page_, 14), std::vector<std::string>{"4"});
  EXPECT_EQ(HeardBy(page_, 15), std::vector<std::string>{"90"});
}

}  // namespace
