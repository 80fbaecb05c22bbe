// Every method of every child of the page object "PCBridge" (and of the live-class object
// that createVelaRtcEngine makes, and of the AI object) called as a page would, on the
// engine layer's renderer fakes, with a table of odd argument lists: none, too many,
// undefined, null, wrong types, empty, very long and odd text, extreme numbers, deeply
// nested and duplicate-key JSON, and non-functions where callbacks go. Nothing may crash,
// trip a sanitizer or hang, and afterwards the objects still answer normal calls.
//
// Left out: App.closeApp and the window's close (they end the program or close the window).
// Downloader.open and App.openBrowser are kept: an opener stub stands first on PATH, so no
// outside program starts. HOME and XDG_* point at a temporary folder, PULSE_SERVER at a
// socket that does not exist (the volume calls reach no real sound server) and libtarn.so
// runs its fake devices.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/bridges/installed_bridges.h"
#include "pagehost/bridges/js_bridge.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/tests/fake_page_values.h"
#include "pagehost/tests/opener_stub.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/nested_json.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

enum : int64_t { kCallback = 900 };

// The odd values, each with a name for failure messages; the first of each class is also
// put in every place of the argument shapes.
struct Odd {
  std::string name;
  CefRefPtr<CefV8Value> value;
  bool in_shapes = false;
};

std::string NestedObject(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i)
    text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

std::vector<Odd> OddValues(FakeRendererPage& page) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("a", Int(1), V8_PROPERTY_ATTRIBUTE_NONE);
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(3);
  for (int i = 0; i < 3; ++i)
    array->SetValue(i, Str("x"));
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"undefined", CefV8Value::CreateUndefined(), true},
      {"null", CefV8Value::CreateNull(), true},
      {"true", CefV8Value::CreateBool(true)},
      {"false", CefV8Value::CreateBool(false)},
      {"object", object, true},
      {"empty object", CefV8Value::CreateObject(nullptr, nullptr)},
      {"array", array},
      {"empty array", CefV8Value::CreateArray(0)},
      {"array with holes", CefV8Value::CreateArray(4), true},
      {"empty text", Str("")},
      {"text", Str("abc"), true},
      {"number text", Str("7")},
      {"odd text", Str(std::string("a\0b\n\"'\\../../etc/passwd%s%n", 28)), true},
      {"../", Str("../../../../../../tmp")},
      {"nested array", Str(testsupport::NestedArrays(5000))},
      {"nested object", Str(NestedObject(5000))},
      {"duplicate keys", Str(R"({"a":1,"a":"x","b":[1,2],"b":{}})")},
      {"zero", Int(0)},
      {"negative", Int(-1), true},
      {"int min", Int(std::numeric_limits<int32_t>::min())},
      {"int max", Int(std::numeric_limits<int32_t>::max())},
      {"uint max", CefV8Value::CreateUInt(std::numeric_limits<uint32_t>::max())},
      {"fraction", CefV8Value::CreateDouble(-2.5)},
      {"1e300", CefV8Value::CreateDouble(1e300), true},
      {"-1e300", CefV8Value::CreateDouble(-1e300)},
      {"2^63", CefV8Value::CreateDouble(9223372036854775808.0), true},
      {"-2^63", CefV8Value::CreateDouble(-9223372036854775808.0)},
      {"NaN", CefV8Value::CreateDouble(std::nan("")), true},
      {"Infinity", CefV8Value::CreateDouble(inf), true},
      {"-Infinity", CefV8Value::CreateDouble(-inf)},
      {"function", page.MakePageFunction(kCallback), true},
  };
}

// An object whose members the methods read all hold |v|; with |plausible|, the members that
// let a call go on (an address, keys, names) hold plausible text instead, so |v| reaches the
// later members.
CefRefPtr<CefV8Value> ObjectOf(CefRefPtr<CefV8Value> v, bool plausible) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  for (const char* key : {"path", "md5", "timeout", "target", "classId", "type", "left", "top",
                          "width", "height", "effectDir", "retryCount", "x", "y", "id"}) {
    object->SetValue(key, v, V8_PROPERTY_ATTRIBUTE_NONE);
  }
  CefRefPtr<CefV8Value> extra = CefV8Value::CreateObject(nullptr, nullptr);
  extra->SetValue("classId", v, V8_PROPERTY_ATTRIBUTE_NONE);
  extra->SetValue("type", v, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("extraInfo", plausible ? extra : v, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("url", plausible ? Str("http://127.0.0.1:9/file.zip") : v,
                   V8_PROPERTY_ATTRIBUTE_NONE);
  for (const char* key :
       {"accessKey", "host", "channel", "platform", "deviceType", "deviceId", "appID"}) {
    object->SetValue(key, plausible ? Str("k") : v, V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return object;
}

// Argument lists built from the odd values: none, too many, each value alone and in every
// place of a long list, and each value in every place of the shapes the methods take (text,
// numbers, arrays, callbacks), the other places holding plausible values, so that an odd
// value also reaches the later parameters and the asynchronous paths.
// Without |shapes|, only none, too many, each value alone and in every place of a long list,
// and the long text.
std::vector<std::pair<std::string, CefV8ValueList>> ArgumentLists(FakeRendererPage& page,
                                                                  bool shapes_too = true) {
  std::vector<std::pair<std::string, CefV8ValueList>> lists;
  lists.push_back({"none", {}});
  CefV8ValueList many;
  for (int i = 0; i < 12; ++i)
    many.push_back(Str("x"));
  lists.push_back({"too many", many});
  const CefRefPtr<CefV8Value> fn = page.MakePageFunction(kCallback);
  CefRefPtr<CefV8Value> servers = CefV8Value::CreateArray(2);
  servers->SetValue(0, Str("127.0.0.1"));
  servers->SetValue(1, CefV8Value::CreateNull());
  const std::vector<std::pair<std::string, CefV8ValueList>> shapes = {
      {"(text, callback)", {Str("x"), fn}},
      {"(number, callback)", {Int(1), fn}},
      {"(text, text, callback)", {Str("x"), Str("y"), fn}},
      {"(text, number, callback)", {Str("x"), Int(1), fn}},
      {"(array, number, number, callback)", {servers, Int(1), Int(100), fn}},
      {"(text, text, callback, callback, callback)", {Str("x"), Str("y"), fn, fn, fn}},
      {"(number x5)", {Int(640), Int(360), Int(15), Int(500), Int(1)}},
  };
  for (const Odd& odd : OddValues(page)) {
    const CefRefPtr<CefV8Value> v = odd.value;
    lists.push_back({odd.name, {v}});
    lists.push_back({odd.name + " x6", {v, v, v, v, v, v}});
    if (!shapes_too || !odd.in_shapes)
      continue;
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(3);
    for (int i = 0; i < 3; ++i)
      array->SetValue(i, v);
    lists.push_back({"array of " + odd.name, {array}});
    lists.push_back({"text, array of " + odd.name + ", callback", {Str("x"), array, fn}});
    lists.push_back(
        {"array of " + odd.name + ", number, number, callback", {array, Int(1), Int(100), fn}});
    for (bool plausible : {false, true}) {
      const std::string members = (plausible ? "plausible object of " : "object of ") + odd.name;
      lists.push_back({members, {ObjectOf(v, plausible)}});
      lists.push_back({members + ", callback, callback", {ObjectOf(v, plausible), fn, fn}});
      lists.push_back({"callback, " + members, {fn, ObjectOf(v, plausible)}});
    }
    for (const auto& shape : shapes) {
      for (size_t place = 0; place < shape.second.size(); ++place) {
        CefV8ValueList list = shape.second;
        list[place] = v;
        lists.push_back({shape.first + " with " + odd.name + " at " + std::to_string(place), list});
      }
    }
  }
  // One megabyte of text, first and second.
  const CefRefPtr<CefV8Value> big = Str(std::string(1 << 20, 'a'));
  lists.push_back({"1 MB", {big}});
  lists.push_back({"text, 1 MB", {Str("x"), big, big, fn}});
  return lists;
}

std::vector<std::string> FunctionKeys(CefRefPtr<CefV8Value> object) {
  std::vector<CefString> keys;
  object->GetKeys(keys);
  std::vector<std::string> out;
  for (const CefString& key : keys) {
    CefRefPtr<CefV8Value> value = object->GetValue(key);
    if (value && value->IsFunction())
      out.push_back(key.ToString());
  }
  return out;
}

class PageObjectSweepTest : public ::testing::Test {
 protected:
  PageObjectSweepTest() {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    program_.WriteFile("config.json", R"({"version":"7.3.1","app":"lessons","cache":"Cache"})");
    util::LoadConfig(true);
    env_.Set("PULSE_SERVER", "unix:" + home_.dir().Path("no-such-pulse"));
    env_.Set("TARN_TIME_SCALE", "20");
    env_.Set("TARN_PLAYOUT_FILE", home_.dir().Path("playout.pcm"));
    InstallPageBridges();
    bridge_ = new JSBridge(page_.context(), page_.browser());
    bridge_->registerAll(page_.context()->GetGlobal());
    pc_bridge_ = page_.context()->GetGlobal()->GetValue("PCBridge");
  }
  ~PageObjectSweepTest() override {
    if (bridge_)
      bridge_->Release();
    bridge_ = nullptr;
    thread_.RunUntilIdle();
    JSBridge::ClearFactories();
  }

  cefshim::NativeCallResult Call(CefRefPtr<CefV8Value> object,
                                 const std::string& method,
                                 const CefV8ValueList& arguments = {}) {
    return page_.CallFromPage(object->GetValue(method), arguments, object);
  }
  // Calls every function of |object| with every odd argument list, running the renderer's
  // tasks after each call.
  void Sweep(const std::string& name, CefRefPtr<CefV8Value> object, bool shapes_too = true) {
    static const std::set<std::string> kLeftOut = {"App.closeApp"};
    const auto lists = ArgumentLists(page_, shapes_too);
    const std::vector<std::string> methods = FunctionKeys(object);
    EXPECT_FALSE(methods.empty()) << name;
    for (const std::string& method : methods) {
      if (kLeftOut.count(name + "." + method))
        continue;
      for (const auto& list : lists) {
        SCOPED_TRACE(name + "." + method + "(" + list.first + ")");
        Call(object, method, list.second);
        thread_.RunUntilIdle();
      }
      swept_.push_back(name + "." + method);
    }
  }

  velatest::EngineEnv engine_env_;
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  OpenerStub opener_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<JSBridge> bridge_;
  CefRefPtr<CefV8Value> pc_bridge_;
  std::vector<std::string> swept_;
};

TEST_F(PageObjectSweepTest, EveryMethodTakesOddArgumentsAndTheObjectsStillAnswer) {
  ASSERT_TRUE(pc_bridge_ && pc_bridge_->IsObject());
  const char* children[] = {"App", "Downloader", "AI", "Update", "DB", "Dev", "Net", "Time", "Sys"};
  for (const char* child : children) {
    CefRefPtr<CefV8Value> object = pc_bridge_->GetValue(child);
    ASSERT_TRUE(object && object->IsObject()) << child;
    Sweep(child, object);
  }
  // The live-class object, also made with odd arguments.
  for (const auto& list : ArgumentLists(page_, false))
    Call(pc_bridge_, "createVelaRtcEngine", list.second);
  CefRefPtr<CefV8Value> vela = Call(pc_bridge_, "createVelaRtcEngine").value;
  ASSERT_TRUE(vela && vela->IsObject());
  Sweep("Vela", vela);

  // Work the calls started on the bridges' own loops comes back within a generous bound.
  testsupport::PollUntil([&] { return thread_.RunUntilIdle() == 0; }, 2000);

  // The objects still answer normal calls.
  CefRefPtr<CefV8Value> app = pc_bridge_->GetValue("App");
  cefshim::NativeCallResult version = Call(app, "getVersion");
  ASSERT_TRUE(version.value && version.value->IsString());
  EXPECT_EQ(version.value->GetStringValue().ToString(), "7.3.1");
  cefshim::NativeCallResult listen =
      Call(app, "addListener", {Str("msg_x"), page_.MakePageFunction(kCallback + 1)});
  ASSERT_TRUE(listen.value && listen.value->IsInt());
  EXPECT_EQ(listen.value->GetIntValue(), 0);
  // Sys.getOsVersion answers through its callback, from its own loop.
  CefRefPtr<CefV8Value> sys = pc_bridge_->GetValue("Sys");
  const int64_t os_callback = kCallback + 2;
  cefshim::NativeCallResult os = Call(sys, "getOsVersion", {page_.MakePageFunction(os_callback)});
  ASSERT_TRUE(os.value && os.value->IsBool());
  EXPECT_TRUE(os.value->GetBoolValue());
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        thread_.RunUntilIdle();
        return !page_.invocations().InvocationsOf(os_callback).empty();
      },
      10000));
  const std::vector<cefshim::PageInvocation> heard = page_.invocations().InvocationsOf(os_callback);
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(heard[0].arguments.size(), 1u);
  EXPECT_FALSE(heard[0].arguments[0]->GetStringValue().ToString().empty());
  // The page databases still open and answer statements.
  CefRefPtr<CefV8Value> db = pc_bridge_->GetValue("DB");
  const int64_t opened = kCallback + 3, answered = kCallback + 4;
  Call(db, "openDB", {Str("after_sweep"), page_.MakePageFunction(opened)});
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        thread_.RunUntilIdle();
        return !page_.invocations().InvocationsOf(opened).empty();
      },
      10000));
  EXPECT_EQ(HeardBy(page_, opened).at(0).substr(0, 5), "true,");
  Call(db, "execSql",
       {Str("after_sweep"), Str("SELECT 7 AS seven"), page_.MakePageFunction(answered)});
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        thread_.RunUntilIdle();
        return page_.invocations().InvocationsOf(answered).size() >= 2;
      },
      10000));
  const std::vector<std::string> rows = HeardBy(page_, answered);
  EXPECT_NE(rows.at(0).find("seven"), std::string::npos) << rows.at(0);
  EXPECT_EQ(rows.at(1).substr(0, 5), "true,") << rows.at(1);

  CefRefPtr<CefV8Value> fresh = Call(pc_bridge_, "createVelaRtcEngine").value;
  ASSERT_TRUE(fresh && fresh->IsObject());
  cefshim::NativeCallResult initialized = Call(fresh, "initialize", {Str("app")});
  ASSERT_TRUE(initialized.value && initialized.value->IsInt());
  EXPECT_EQ(initialized.value->GetIntValue(), 0);
  EXPECT_GT(swept_.size(), 150u);
}

// A page's functions may outlive its context: after the page object is released (as a
// navigation does), every method still called answers without effect and nothing breaks.
TEST_F(PageObjectSweepTest, MethodsOfAReleasedPageObjectStayHarmless) {
  ASSERT_TRUE(pc_bridge_ && pc_bridge_->IsObject());
  CefRefPtr<CefV8Value> vela = Call(pc_bridge_, "createVelaRtcEngine").value;
  ASSERT_TRUE(vela && vela->IsObject());
  EXPECT_EQ(Call(vela, "initialize", {Str("app")}).value->GetIntValue(), 0);
  bridge_->Release();
  bridge_ = nullptr;
  thread_.RunUntilIdle();
  const char* children[] = {"App", "Downloader", "AI", "Update", "DB", "Dev", "Net", "Time", "Sys"};
  for (const char* child : children)
    Sweep(child, pc_bridge_->GetValue(child), false);
  Sweep("Vela", vela, false);
  testsupport::PollUntil([&] { return thread_.RunUntilIdle() == 0; }, 2000);
  EXPECT_GT(swept_.size(), 150u);
}

// The forwarded requests' texts, by method, since message |from| of the page's outbox.
std::vector<std::string> Forwarded(FakeRendererPage& page, size_t from) {
  std::vector<std::string> out;
  const auto messages = page.outbox().messages();
  for (size_t i = from; i < messages.size(); ++i) {
    if (messages[i].message->GetName().ToString() != "msg_extension_call_method")
      continue;
    CefRefPtr<CefListValue> list = messages[i].message->GetArgumentList();
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = list->GetString(3).ToString();
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      out.push_back(list->GetString(2).ToString() + " unreadable: " + text);
      continue;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    out.push_back(list->GetString(2).ToString() + " " + Json::writeString(writer, root));
  }
  return out;
}

// Numbers the page passes where the effects take a 32-bit float: one beyond the float range
// goes on as the largest float of its sign; a number that is not finite (NaN, Infinity) is
// refused, so no request goes to the separate process that it could not read.
TEST_F(PageObjectSweepTest, EffectNumbersOutsideTheFloatRange) {
  SetSeparationProcess(true);
  CefRefPtr<CefV8Value> vela = Call(pc_bridge_, "createVelaRtcEngine").value;
  ASSERT_TRUE(vela && vela->IsObject());
  CefRefPtr<CefV8Value> ai = pc_bridge_->GetValue("AI");
  Call(ai, "enableGesture");
  Call(ai, "enableBeauty");
  const double inf = std::numeric_limits<double>::infinity();
  size_t from = page_.outbox().messages().size();
  for (double value : {1e300, -1e300, inf, -inf, std::nan(""), 0.5}) {
    const CefRefPtr<CefV8Value> number = CefV8Value::CreateDouble(value);
    Call(vela, "updateNode", {Str("n"), Str("k"), number});
    Call(vela, "setColorFilterIntensity", {number});
    cefshim::NativeCallResult beauty = Call(ai, "setBeauty", {Str("BEAUTY_SMOOTH"), number});
    EXPECT_EQ(beauty.value && beauty.value->IsBool() && !beauty.value->GetBoolValue(),
              !std::isfinite(value))
        << value;
  }
  SetSeparationProcess(false);
  EXPECT_EQ(
      Forwarded(page_, from),
      (std::vector<std::string>{
          R"(updateNode {"effectNodePath":"n","nodeKey":"k","nodeValue":3.4028234663852886e+38})",
          R"(setColorFilterIntensity {"intensity":3.4028234663852886e+38})",
          R"(orrery_effect_setIntensity {"fIntensity":3.4028234663852886e+38,"intensityType":2})",
          R"(updateNode {"effectNodePath":"n","nodeKey":"k","nodeValue":-3.4028234663852886e+38})",
          R"(setColorFilterIntensity {"intensity":-3.4028234663852886e+38})",
          R"(orrery_effect_setIntensity {"fIntensity":-3.4028234663852886e+38,"intensityType":2})",
          R"(updateNode {"effectNodePath":"n","nodeKey":"k","nodeValue":0.5})",
          R"(setColorFilterIntensity {"intensity":0.5})",
          R"(orrery_effect_setIntensity {"fIntensity":0.5,"intensityType":2})",
      }));
}

// With the live class and the AI object forwarding to the separate process, every request
// that odd arguments make still carries its arguments as JSON the other side can read.
TEST_F(PageObjectSweepTest, ForwardedRequestsCarryReadableArguments) {
  SetSeparationProcess(true);
  CefRefPtr<CefV8Value> vela = Call(pc_bridge_, "createVelaRtcEngine").value;
  ASSERT_TRUE(vela && vela->IsObject());
  Sweep("Vela", vela, false);
  Sweep("AI", pc_bridge_->GetValue("AI"), false);
  SetSeparationProcess(false);
  size_t forwarded = 0;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (const auto& sent : page_.outbox().messages()) {
    if (sent.message->GetName().ToString() != "msg_extension_call_method")
      continue;
    ++forwarded;
    CefRefPtr<CefListValue> list = sent.message->GetArgumentList();
    const std::string method = list->GetString(2).ToString();
    const std::string text = list->GetString(3).ToString();
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        << method << ": " << text.substr(0, 300) << " " << errors;
  }
  EXPECT_GT(forwarded, 100u);
}

}  // namespace
