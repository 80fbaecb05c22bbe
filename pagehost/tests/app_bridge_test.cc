// The "App" and "Update" objects of PCBridge on the engine layer's renderer fakes: what
// each call sends to the browser process, what the page gets back, and what the browser's
// replies and events do on the page.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/page_request_id.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/start_page.h"
#include "pagehost/bridges/app_bridge.h"
#include "pagehost/bridges/update_bridge.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/tests/fake_page_values.h"
#include "pagehost/tests/opener_stub.h"
#include "renderer/v8_value_impl.h"
#include "testing/renderer_fakes.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

// A sent message as text: its name and its arguments, each as JSON would write it; a
// request id as "#".
std::string Describe(CefRefPtr<CefProcessMessage> message) {
  std::string text = message->GetName().ToString();
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  // Looked up while text is still the bare message name; the loop below appends the arguments to
  // the same string.
  const page_request::IdPlace* id_place = page_request::IdPlaceOf(text);
  for (size_t i = 0; i < list->GetSize(); ++i) {
    text += i == 0 ? " " : ",";
    // Ids depend on how many requests were made before, so they are masked to keep expectations
    // stable. An id of 0 is not masked: it is written by its type, and an expectation of "#" then
    // fails.
    if (id_place && i == static_cast<size_t>(id_place->request) &&
        page_request::RequestIdOf(message) != 0) {
      text += "#";
      continue;
    }
    // The type counts as well as the value: an expiry sent as a double would come out as "?", so
    // an expected plain number also proves that it travelled as an int. Quotes inside strings are
    // not escaped.
    switch (list->GetType(i)) {
      case VTYPE_NULL:
        text += "null";
        break;
      case VTYPE_STRING:
        text += "\"" + list->GetString(i).ToString() + "\"";
        break;
      case VTYPE_BOOL:
        text += list->GetBool(i) ? "true" : "false";
        break;
      case VTYPE_INT:
        text += std::to_string(list->GetInt(i));
        break;
      default:
        text += "?";
    }
  }
  return text;
}

// The page's view of a call's result: "undefined", "true", "false", a number or a quoted
// string.
std::string Result(CefRefPtr<CefV8Value> value) {
  // A missing value is read as undefined, so a handler that sets no result and one that returns
  // undefined look the same to the tests.
  if (!value || value->IsUndefined())
    return "undefined";
  if (value->IsBool())
    return value->GetBoolValue() ? "true" : "false";
  if (value->IsString())
    return "\"" + value->GetStringValue().ToString() + "\"";
  if (value->IsInt())
    return std::to_string(value->GetIntValue());
  // Doubles that are not ints, nulls, objects and arrays end here; tests that expect those look at
  // the value directly.
  return "other";
}

// A page with one bridge object mounted by its factory, a program folder with config.json
// and a private home.
class BridgeFixture : public ::testing::Test {
 protected:
  // The order matters: the folder variable and config.json must both be in place before LoadConfig
  // reads them. Mount comes later, in the derived fixtures, so bridges are created with this
  // configuration loaded.
  BridgeFixture() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    program_.WriteFile("config.json", R"({"version":"7.3.1","app":"lessons","cache":"Cache"})");
    util::LoadConfig(true);
    previous_hook_ =
        plat::SetDebugOutputHook([this](const std::string& text) { debug_lines_.push_back(text); });
  }
  ~BridgeFixture() override {
    // The hook holds a pointer to this fixture, so the earlier one is put back before debug_lines_
    // is destroyed.
    plat::SetDebugOutputHook(previous_hook_);
    if (bridge_)
      bridge_->Release();
  }
  // Replaces object_ and bridge_ without releasing the old bridge; a test that mounts a second
  // time calls Release first. The count kept for Sent is not reset.
  void Mount(JSBridge::ChildFactory factory, const std::string& settings = "") {
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    bridge_ = factory({page_.context(), page_.browser(), object_, settings});
  }
  CefRefPtr<CefV8Value> Call(const std::string& method, const CefV8ValueList& arguments = {}) {
    // A name that is not on the object still reaches the bridge, through a function made here with
    // the bridge as its handler. That is how a test gets at the answer to an unknown method, such
    // as noSuchMethod.
    CefRefPtr<CefV8Value> function = object_->GetValue(method);
    if (!function || !function->IsFunction())
      function = CefV8Value::CreateFunction(method, bridge_.get());
    cefshim::NativeCallResult result = page_.CallFromPage(function, arguments);
    EXPECT_TRUE(result.exception.empty()) << method;
    return result.value;
  }
  // Descriptions of the messages sent since the last call of Sent.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    const auto messages = page_.outbox().messages();
    for (size_t i = seen_; i < messages.size(); ++i)
      out.push_back(Describe(messages[i].message));
    seen_ = messages.size();
    return out;
  }
  void Deliver(CefRefPtr<CefProcessMessage> message) {
    // Whether the bridge claimed the message is not checked; tests judge by what happens on the
    // page and in the outbox.
    bool handled = false;
    bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER, message, handled);
  }
  static CefRefPtr<CefProcessMessage> Message(const char* name,
                                              std::vector<std::string> strings = {}) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    for (size_t i = 0; i < strings.size(); ++i)
      message->GetArgumentList()->SetString(i, strings[i]);
    return message;
  }
  // The browser's answer to the |back|th last request |page| sent (0: the last), carrying
  // its id, with |strings| as its first items.
  static CefRefPtr<CefProcessMessage> AnswerTo(FakeRendererPage& page,
                                               size_t back = 0,
                                               std::vector<std::string> strings = {}) {
    // Counts over the whole outbox, including messages Sent has already reported and those that
    // are not requests. With three messages, back 0 is the third and back 2 the first; back must
    // be less than the number sent.
    const auto messages = page.outbox().messages();
    EXPECT_GT(messages.size(), back);
    CefRefPtr<CefProcessMessage> request = messages[messages.size() - 1 - back].message;
    CefRefPtr<CefProcessMessage> answer = Message(request->GetName().ToString().c_str(), strings);
    // The bridge matches answers by this id: a message with the right name but no id reaches no
    // callback.
    page_request::CopyRequestId(request, answer);
    return answer;
  }
  CefRefPtr<CefProcessMessage> AnswerTo(size_t back = 0, std::vector<std::string> strings = {}) {
    return AnswerTo(page_, back, std::move(strings));
  }
  // One page call: the result the page sees and the messages it sends.
  struct CallCase {
    std::string method;
    CefV8ValueList arguments;
    std::string result;
    // The complete list is compared, so an empty one asserts that the call sent nothing.
    std::vector<std::string> sent;
  };
  // The cases run on one bridge, in order, so a callback or setting left by one case is still
  // there for the next.
  void ExpectCalls(const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
      EXPECT_EQ(Result(Call(c.method, c.arguments)), c.result) << c.method;
      EXPECT_EQ(Sent(), c.sent) << c.method;
    }
  }
  // Counts from the start of the test and is not reset by reading, unlike Sent.
  size_t CallsOf(int64_t function_id) {
    return page_.invocations().InvocationsOf(function_id).size();
  }

  // Members are built in this order and destroyed in reverse, so the bridge and the object go
  // before the page, the page before its thread, and the two folders last.
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<CefV8Value> object_;
  CefRefPtr<BaseBridge> bridge_;
  std::vector<std::string> debug_lines_;
  std::function<void(const std::string&)> previous_hook_;
  // Index of the first outbox message that Sent has not yet reported.
  size_t seen_ = 0;
};

class AppBridgeTest : public BridgeFixture {
 protected:
  AppBridgeTest() { Mount(MakeAppBridge); }
};

// Null and booleans become an empty id, which is still stored and sent; a missing argument alone
// is refused with false. Doubles are written with six decimals, so 1.5 gives "1.500000", and
// 3000000000, which does not fit a signed 32-bit int, keeps its value.
TEST_F(AppBridgeTest, SetUidMakesTheIdTextFromAnyValue) {
  struct Case {
    CefRefPtr<CefV8Value> value;  // null: no argument
    const char* result;
    const char* uid;  // nullptr: nothing stored or sent
  } cases[] = {
      {Int(42), "undefined", "42"},
      {CefV8Value::CreateDouble(1.5), "undefined", "1.500000"},
      {CefV8Value::CreateBool(true), "undefined", ""},
      {Str("u-9"), "undefined", "u-9"},
      {CefV8Value::CreateUInt(3000000000u), "undefined", "3000000000"},
      {CefV8Value::CreateNull(), "undefined", ""},
      {nullptr, "false", nullptr},
  };
  for (const Case& c : cases) {
    // The id outlives a single call, so it is reset for each case; otherwise a case that should
    // store nothing would find its predecessor's id.
    util::SetUID("before");
    CefV8ValueList arguments;
    if (c.value)
      arguments.push_back(c.value);
    EXPECT_EQ(Result(Call("setUID", arguments)), c.result);
    if (c.uid) {
      EXPECT_EQ(Sent(), std::vector<std::string>{"msg_setUID \"" + std::string(c.uid) + "\""});
      EXPECT_EQ(util::GetUID(), c.uid);
    } else {
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(util::GetUID(), "before");
    }
  }
}

// A string argument is the address itself, with "popup" as target. In an object, members that are
// not strings count as absent: target 3 falls back to "popup" and classId 12 to an empty text,
// while a url of 5 stops the call. Those calls still answer undefined; a call with no argument at
// all gets false.
TEST_F(AppBridgeTest, OpenWindowReadsUrlTargetAndExtraInfo) {
  auto object = [](std::vector<std::pair<const char*, CefRefPtr<CefV8Value>>> members) {
    CefRefPtr<CefV8Value> value = CefV8Value::CreateObject(nullptr, nullptr);
    for (auto& member : members)
      value->SetValue(member.first, member.second, V8_PROPERTY_ATTRIBUTE_NONE);
    return value;
  };
  struct Case {
    CefRefPtr<CefV8Value> argument;  // null: no argument
    const char* result;
    std::vector<std::string> sent;
  } cases[] = {
      {Str("https://a.test/x"),
       "undefined",
       {"msg_new_tab \"https://a.test/x\",\"popup\",\"\",\"\""}},
      {object({{"target", Str("tab")}}), "undefined", {}},  // no url: nothing
      {object({{"url", Str("https://a.test/")},
               {"target", Str("tab")},
               {"extraInfo", object({{"classId", Str("c1")}, {"type", Str("t")}})}}),
       "undefined",
       {"msg_new_tab \"https://a.test/\",\"tab\",\"c1\",\"t\""}},
      {object({{"url", Str("https://a.test/")},
               {"target", Int(3)},
               {"extraInfo", object({{"classId", Int(12)}})}}),
       "undefined",
       {"msg_new_tab \"https://a.test/\",\"popup\",\"\",\"\""}},
      {object({{"url", Int(5)}}), "undefined", {}},
      {Int(5), "undefined", {}},
      {nullptr, "false", {}},
  };
  for (const Case& c : cases) {
    CefV8ValueList arguments;
    if (c.argument)
      arguments.push_back(c.argument);
    EXPECT_EQ(Result(Call("openWindow", arguments)), c.result);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// With two arguments nothing is sent, yet the result is still undefined. A value that is not a
// string becomes an empty text; a missing expiry travels as null, but 1.5, which is not whole, as
// 0. The last case must stay last, because the answers below are made for the newest request.
TEST_F(AppBridgeTest, SetCookieSendsThreeOrFourItemsAndKeepsOnlyAFifthArgument) {
  struct Case {
    CefV8ValueList arguments;
    std::vector<std::string> sent;
  } cases[] = {
      {{Str("https://a.test"), Str("n")}, {}},
      {{Str("https://a.test"), Str("n"), Str("v")},
       {"msg_set_cookie \"https://a.test\",\"n\",\"v\",null,#"}},
      {{Str("https://a.test"), Str("n"), Int(7), Int(1700000000)},
       {"msg_set_cookie \"https://a.test\",\"n\",\"\",1700000000,#"}},
      {{Str("https://a.test"), Str("n"), Str("v"), CefV8Value::CreateDouble(1.5)},
       {"msg_set_cookie \"https://a.test\",\"n\",\"v\",0,#"}},
      {{Str("https://a.test"), Str("n"), Str("v"), Int(0), page_.MakePageFunction(5)},
       {"msg_set_cookie \"https://a.test\",\"n\",\"v\",0,#"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Result(Call("setCookie", c.arguments)), "undefined");
    EXPECT_EQ(Sent(), c.sent);
  }
  // Only the answer carrying the request's id counts, and only once.
  Deliver(Message("msg_set_cookie"));
  EXPECT_EQ(CallsOf(5), 0u);
  // AnswerTo picks the last case's request, the one that passed page function 5. The second
  // delivery repeats the same id and must find no callback waiting any more.
  Deliver(AnswerTo());
  Deliver(AnswerTo());
  EXPECT_EQ(CallsOf(5), 1u);
  // A later call without a callback empties the stored one.
  Call("setCookie", {Str("https://a.test"), Str("n"), Str("v"), Int(0), page_.MakePageFunction(5)});
  Call("setCookie", {Str("https://a.test"), Str("n"), Str("v")});
  Deliver(AnswerTo());
  EXPECT_EQ(CallsOf(5), 1u);
  // Counted over the whole test: the two-argument case at the top is the one call that was too
  // short.
  EXPECT_EQ(std::count(debug_lines_.begin(), debug_lines_.end(), "setCookie args size < 3"), 1);
}

// Expiries travel as 32-bit seconds: a cookie meant to outlive January 2038 keeps the
// latest expiry they can carry instead of wrapping to a negative one (a session cookie).
TEST_F(AppBridgeTest, SetCookieHoldsALaterExpiryAtTheLargest32BitOne) {
  // Whole numbers above 2147483647 are held at that limit, starting with 2147483648, whether they
  // come as unsigned ints or as doubles. Fractions, infinity, NaN and whole numbers below the
  // 32-bit range are sent as 0, while -5 fits and passes unchanged.
  struct Case {
    CefRefPtr<CefV8Value> expiry;
    const char* sent;
  } cases[] = {
      {CefV8Value::CreateUInt(2147483647u), "2147483647"},
      {CefV8Value::CreateUInt(2147483648u), "2147483647"},
      {CefV8Value::CreateUInt(4102444800u), "2147483647"},  // 2100-01-01
      {CefV8Value::CreateDouble(1e10), "2147483647"},
      {CefV8Value::CreateDouble(1.7e12), "2147483647"},  // milliseconds by mistake
      {CefV8Value::CreateInt(-5), "-5"},
      {CefV8Value::CreateDouble(-1e10), "0"},
      {CefV8Value::CreateDouble(2.5e9 + 0.5), "0"},
      {CefV8Value::CreateDouble(std::numeric_limits<double>::infinity()), "0"},
      {CefV8Value::CreateDouble(std::numeric_limits<double>::quiet_NaN()), "0"},
  };
  for (const Case& c : cases) {
    Call("setCookie", {Str("https://a.test"), Str("n"), Str("v"), c.expiry});
    EXPECT_EQ(Sent(),
              std::vector<std::string>{
                  std::string("msg_set_cookie \"https://a.test\",\"n\",\"v\",") + c.sent + ",#"});
  }
}

TEST_F(AppBridgeTest, CookieDictionaryReachesTheLastCallbackAsAnObject) {
  // The second request takes the place of the first, so function 1 must never be called. Refused
  // calls send nothing and so do not shift the positions that AnswerTo counts from the end.
  Call("getAllCookies", {Str("https://a.test"), page_.MakePageFunction(1)});
  Call("getAllCookies", {Str("https://a.test"), page_.MakePageFunction(2)});
  Call("getAllCookies", {Int(1), page_.MakePageFunction(3)});  // refused
  Call("deleteCookie", {Str("https://a.test"), Str("n")});
  Call("deleteCookie", {Str("https://a.test")});  // refused
  EXPECT_EQ(Sent(), (std::vector<std::string>{"msg_get_all_cookies \"https://a.test\",#",
                                              "msg_get_all_cookies \"https://a.test\",#",
                                              "msg_clear_cookie \"https://a.test\",\"n\""}));
  // The answer to the replaced first request reaches no callback.
  Deliver(AnswerTo(2));
  // Three messages are in the outbox: the two cookie requests, then the delete. Counting back from
  // the last, 1 is therefore the second cookie request, whose callback is the one still stored.
  CefRefPtr<CefProcessMessage> reply = AnswerTo(1);
  // The answer maps each cookie name to a list of value and expiry; the page gets the same shape,
  // an object whose members are two-item arrays.
  CefRefPtr<CefDictionaryValue> cookies = CefDictionaryValue::Create();
  CefRefPtr<CefListValue> entry = CefListValue::Create();
  entry->SetString(0, "abc");
  entry->SetInt(1, 1800000000);
  cookies->SetList("sid", entry);
  reply->GetArgumentList()->SetDictionary(0, cookies);
  Deliver(reply);
  Call("getAllCookies", {Str("https://a.test"), page_.MakePageFunction(2)});
  Deliver(AnswerTo());  // no dictionary: an empty object
  EXPECT_EQ(CallsOf(1), 0u);
  // Both answered requests used function 2, so the calls are told apart by order: the first has
  // the cookie, the second the empty object.
  auto calls = page_.invocations().InvocationsOf(2);
  ASSERT_EQ(calls.size(), 2u);
  CefRefPtr<CefV8Value> object = calls[0].arguments.at(0);
  ASSERT_TRUE(object->IsObject());
  CefRefPtr<CefV8Value> sid = object->GetValue("sid");
  ASSERT_TRUE(sid && sid->IsArray());
  EXPECT_EQ(sid->GetArrayLength(), 2);
  EXPECT_EQ(sid->GetValue(0)->GetStringValue().ToString(), "abc");
  EXPECT_EQ(sid->GetValue(1)->GetIntValue(), 1800000000);
  std::vector<CefString> keys;
  calls[1].arguments.at(0)->GetKeys(keys);
  EXPECT_TRUE(keys.empty());
}

TEST_F(AppBridgeTest, CaptureCallsCheckTheirArguments) {
  // The rectangle never has a height, so the fourth text is always empty; width is a number and
  // comes out empty for that reason. Only left varies, to show the same member once as a number
  // and once as a string.
  auto rect = [](CefRefPtr<CefV8Value> left) {
    CefRefPtr<CefV8Value> value = CefV8Value::CreateObject(nullptr, nullptr);
    value->SetValue("left", left, V8_PROPERTY_ATTRIBUTE_NONE);
    value->SetValue("top", Str("2"), V8_PROPERTY_ATTRIBUTE_NONE);
    value->SetValue("width", Int(30), V8_PROPERTY_ATTRIBUTE_NONE);
    return value;
  };
  // CaptureWnd with a callback alone turns into a screen capture. A second argument that is not an
  // object is refused, as is a second argument of any kind to CaptureScreen, and refused calls
  // send nothing.
  ExpectCalls({
      {"CaptureWnd",
       {page_.MakePageFunction(1), rect(Int(1))},
       "undefined",
       {"msg_capture_wnd \"\",\"2\",\"\",\"\",#"}},  // numbers give empty texts
      {"CaptureWnd",
       {page_.MakePageFunction(1), rect(Str("1"))},
       "undefined",
       {"msg_capture_wnd \"1\",\"2\",\"\",\"\",#"}},
      {"CaptureWnd", {page_.MakePageFunction(2)}, "undefined", {"msg_capture_screen #"}},
      {"CaptureWnd", {page_.MakePageFunction(1), Int(3)}, "false", {}},
      {"CaptureWnd", {}, "false", {}},
      {"CaptureScreen", {page_.MakePageFunction(2)}, "undefined", {"msg_capture_screen #"}},
      {"CaptureScreen", {page_.MakePageFunction(2), Int(1)}, "false", {}},
      {"CaptureScreen", {Int(1)}, "false", {}},
  });
}

TEST_F(AppBridgeTest, CaptureRepliesHandOverTheFileAsAnArrayBufferAndDeleteIt) {
  testsupport::TempDir captures;
  // An empty object is enough to make this a window capture. It is sent first, which is why the
  // table below answers it with back 1 and the screen capture with back 0.
  Call("CaptureWnd", {page_.MakePageFunction(1), CefV8Value::CreateObject(nullptr, nullptr)});
  Call("CaptureScreen", {page_.MakePageFunction(2)});
  std::string bytes(1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7);
  struct Case {
    const char* reply;
    size_t back;  // the request answered, from the last
    size_t size;
    int64_t function_id;
  } cases[] = {{"msg_capture_wnd", 1, 1024, 1}, {"msg_capture_screen", 0, 0, 2}};
  for (const Case& c : cases) {
    // The screen case writes no bytes at all: an empty file still has to reach the callback, as a
    // buffer of length 0, and still has to be deleted.
    const std::string path = captures.WriteFile(c.reply, bytes.substr(0, c.size));
    Deliver(AnswerTo(c.back, {path}));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    auto calls = page_.invocations().InvocationsOf(c.function_id);
    ASSERT_EQ(calls.size(), 1u) << c.reply;
    CefRefPtr<CefV8Value> buffer = calls[0].arguments.at(0);
    ASSERT_TRUE(buffer->IsArrayBuffer());
    ASSERT_EQ(buffer->GetArrayBufferByteLength(), c.size);
    // With length 0 there is nothing to compare and the data pointer may be null, so memcmp is not
    // called.
    EXPECT_EQ(c.size == 0 ? 0 : memcmp(buffer->GetArrayBufferData(), bytes.data(), c.size), 0);
  }
  // A file that cannot be opened: no call.
  Call("CaptureScreen", {page_.MakePageFunction(2)});
  // The count stays at the 1 reached in the loop above: the request is answered, but its callback
  // is not run without a file to hand over.
  Deliver(AnswerTo(0, {captures.Path("missing")}));
  EXPECT_EQ(CallsOf(2), 1u);
}

TEST_F(AppBridgeTest, AnAnswerReachesOnlyThePageObjectThatAsked) {
  // A second frame's page object beside this one; both hear every answer.
  FakeRendererPage other(1, "coursehttps://lesson.test/frame.html");
  // Both pages use the same function ids, 1 and 2; each page keeps its own record of calls, and
  // that shows which frame was reached.
  CefRefPtr<BaseBridge> other_bridge = MakeAppBridge(
      {other.context(), other.browser(), CefV8Value::CreateObject(nullptr, nullptr), ""});
  auto deliver_both = [&](CefRefPtr<CefProcessMessage> answer) {
    Deliver(answer);
    bool handled = false;
    other_bridge->OnProcessMessageReceived(other.browser(), PID_BROWSER, answer, handled);
  };
  auto call_other = [&](const char* method, const CefV8ValueList& arguments) {
    other.CallFromPage(CefV8Value::CreateFunction(method, other_bridge.get()), arguments);
  };
  // This frame's cookie request is never answered (the browser answers none without "://");
  // the other frame's later one is.
  Call("setCookie", {Str("no-scheme"), Str("n"), Str("v"), Int(0), page_.MakePageFunction(1)});
  call_other("setCookie",
             {Str("https://a.test"), Str("n"), Str("v"), Int(0), other.MakePageFunction(1)});
  deliver_both(AnswerTo(other));
  // The first frame still has a cookie callback waiting, so matching by message name alone would
  // have run it here.
  EXPECT_EQ(CallsOf(1), 0u);
  EXPECT_EQ(other.invocations().InvocationsOf(1).size(), 1u);

  // Both capture at once; each file goes to its asker, whichever answer comes first.
  testsupport::TempDir captures;
  Call("CaptureScreen", {page_.MakePageFunction(2)});
  call_other("CaptureScreen", {other.MakePageFunction(2)});
  // Lengths of 4 and 2 bytes mark the owner, so the buffer length alone shows whether a file went
  // to the wrong frame.
  const std::string mine = captures.WriteFile("mine", "1234");
  const std::string theirs = captures.WriteFile("theirs", "12");
  // The later asker is answered first. The first frame hears this answer too and must leave the
  // file alone, or its owner would find it already deleted.
  deliver_both(AnswerTo(other, 0, {theirs}));
  deliver_both(AnswerTo(0, {mine}));
  auto calls = page_.invocations().InvocationsOf(2);
  auto other_calls = other.invocations().InvocationsOf(2);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(other_calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments.at(0)->GetArrayBufferByteLength(), 4u);
  EXPECT_EQ(other_calls[0].arguments.at(0)->GetArrayBufferByteLength(), 2u);
  other_bridge->Release();
}

// A query needs exactly one string. Five names are supported outright; VideoTagRendering follows
// the separation switch, and the switch does not make an unknown name supported.
TEST_F(AppBridgeTest, FeatureQueriesAndSettings) {
  struct Case {
    CefV8ValueList arguments;
    bool separation;
    const char* result;
  } cases[] = {
      {{Str("AsyncVelaConfigureEngine")}, false, "true"},
      {{Str("EnableGesture")}, false, "true"},
      {{Str("EnableLookHub")}, false, "true"},
      {{Str("NewSticker")}, false, "true"},
      {{Str("OrreryGesture")}, false, "true"},
      {{Str("VideoTagRendering")}, false, "false"},
      {{Str("VideoTagRendering")}, true, "true"},
      {{Str("Other")}, true, "false"},
      {{Str("NewSticker"), Str("x")}, false, "false"},
      {{Int(1)}, false, "false"},
      {{}, false, "false"},
  };
  for (const Case& c : cases) {
    SetSeparationProcess(c.separation);
    EXPECT_EQ(Result(Call("isSupport", c.arguments)), c.result);
  }
  // The switch is not part of the fixture, so it is put back by hand for the tests that follow.
  SetSeparationProcess(false);

  // The answer is true unless the settings hold an enable member that is not the integer 1: both 0
  // and a JSON true turn it off. Missing members, a list in place of the object and unreadable
  // text leave it on. The third text has trailing commas, and its "false" proves that it was
  // parsed all the same.
  struct SettingsCase {
    const char* settings;
    const char* result;
  } settings_cases[] = {
      {"", "true"},
      {R"({"data":{"settings":{"skein_config":{"enable":1}}}})", "true"},
      {R"({"data":{"settings":{"skein_config":{"enable":0,},},}})", "false"},
      {R"({"data":{"settings":{"skein_config":{"enable":true}}}})", "false"},
      {R"({"data":{"settings":{"skein_config":[1]}}})", "true"},
      {R"({"data":{"settings":{}}})", "true"},
      {"not json", "true"},
  };
  for (const SettingsCase& c : settings_cases) {
    // Settings are handed over when the bridge is made, so each case needs a new bridge, and the
    // old one is released first because Mount does not do it.
    bridge_->Release();
    Mount(MakeAppBridge, c.settings);
    EXPECT_EQ(Result(Call("supportLocalProtocol")), c.result) << c.settings;
  }
}

TEST_F(AppBridgeTest, PlainCommandsAnswerAsTheyShould) {
  util::SetShellOpenUrl("");
  // Results do not show whether a message went out: setAssetsIntercept and disableGpu answer true
  // even when a wrong or missing argument sends nothing. setTitle answers undefined for a number
  // but false for no argument, and the two logout commands fall back to a default address.
  // Expected ids come from the same util calls the page's answers are compared with.
  ExpectCalls({
      {"closeApp", {}, "undefined", {"msg_close_app"}},
      {"clearCache", {Int(1)}, "true", {"msg_clearCache"}},
      {"setTitle", {Str("Lesson")}, "undefined", {"msg_setTitle \"Lesson\""}},
      {"setTitle", {Int(4)}, "undefined", {}},
      {"setTitle", {}, "false", {}},
      {"setAssetsIntercept",
       {CefV8Value::CreateBool(true)},
       "true",
       {"msg_setAssetsIntercept true"}},
      {"setAssetsIntercept", {Int(1)}, "true", {}},
      {"disableGpu", {CefV8Value::CreateBool(false)}, "true", {"msg_disableGpu false"}},
      {"disableGpu", {}, "true", {}},
      {"logoutGoogleAccount",
       {Str("https://accounts.test/out")},
       "true",
       {"msg_logoutGoogleAccount \"https://accounts.test/out\""}},
      {"logoutGoogleAccount",
       {Int(2)},
       "true",
       {"msg_logoutGoogleAccount \"https://accounts.google.com\""}},
      {"logoutRedirect",
       {Str("https://a.test/bye")},
       "true",
       {"msg_logoutRedirect \"https://a.test/bye\""}},
      {"logoutRedirect", {}, "true", {"msg_logoutRedirect \"" + util::GetDefaultUrl() + "\""}},
      {"cmd", {}, "undefined", {}},
      {"cmd", {Str("log"), Str("tag")}, "undefined", {}},
      {"cmd", {Str("log"), Str("tag"), Str("text")}, "undefined", {}},
      {"cmd", {Str("crash")}, "undefined", {}},  // survives: no "debug" in the configuration
      {"getVersion", {}, "\"7.3.1\"", {}},
      {"getName", {}, "\"lessons\"", {}},
      {"getMid", {}, "\"" + util::GetMachineId() + "\"", {}},
      {"getDeviceId", {}, "\"" + util::GetNumericDeviceId() + "\"", {}},
      {"noSuchMethod", {}, "undefined", {}},
  });
  // The whole list is compared, so none of the calls before the unknown method may have written a
  // debug line.
  EXPECT_EQ(debug_lines_, std::vector<std::string>{"Function does not exist. noSuchMethod"});
  // Without this, the getMid case would also pass if both sides were empty.
  EXPECT_FALSE(util::GetMachineId().empty());
}

TEST(AppBridgeDeathTest, CrashCommandFaultsOnlyWithDebug) {
  // In this style the child process starts the test program anew and runs the test from its
  // beginning, rather than going on from a fork that may have lost threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child makes these folders again and crashes before it could remove them.
  testsupport::TempDirAsTmp child_tmp;
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", program.path());
  program.WriteFile("config.json", R"({"debug":true})");
  util::LoadConfig(true);
  // Thread, page and bridge are made inside the statement, so they exist only in the child that is
  // meant to die.
  EXPECT_DEATH(
      {
        ScopedRendererThread thread;
        FakeRendererPage page;
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
        CefRefPtr<BaseBridge> bridge = MakeAppBridge({page.context(), page.browser(), object, ""});
        page.CallFromPage(object->GetValue("cmd"), {Str("crash")});
      },
      "");
  util::LoadConfig(true);
}

TEST_F(AppBridgeTest, UsageReportTruncatesMemoryAndKeepsCpuFractions) {
  CefRefPtr<CefV8Value> memory = Call("getMemoryUsage");
  for (const char* key : {"workingSetSize", "peakWorkingSetSize", "sysMemorySize",
                          "sysUsedMemorySize", "appUsedMemorySize"}) {
    // Before the first report each member is present and 0, so a page can read them at any time.
    EXPECT_EQ(memory->GetValue(key)->GetIntValue(), 0) << key;
  }
  CefRefPtr<CefProcessMessage> report = CefProcessMessage::Create("msg_report_info_updated");
  // In order the items are system memory, system CPU, used system memory, application CPU and
  // application memory. Memory is cut to whole numbers, 3.9 to 3 and 7.7 to 7, and 5e12 is held at
  // INT32_MAX; the CPU values keep their fractions.
  const double items[] = {3.9, 12.5, 7.7, 1.25, 5e12};
  for (size_t i = 0; i < 5; ++i)
    report->GetArgumentList()->SetDouble(i, items[i]);
  Deliver(report);
  memory = Call("getMemoryUsage");
  EXPECT_EQ(memory->GetValue("sysMemorySize")->GetIntValue(), 3);
  EXPECT_EQ(memory->GetValue("sysUsedMemorySize")->GetIntValue(), 7);
  EXPECT_EQ(memory->GetValue("appUsedMemorySize")->GetIntValue(), INT32_MAX);
  // The five report items fill other members, so the working set sizes come from elsewhere. Their
  // real values vary from run to run, hence a check of sign and order instead of numbers.
  EXPECT_GT(memory->GetValue("workingSetSize")->GetIntValue(), 0);
  EXPECT_GE(memory->GetValue("peakWorkingSetSize")->GetIntValue(),
            memory->GetValue("workingSetSize")->GetIntValue());
  CefRefPtr<CefV8Value> cpu = Call("getCpuUsage");
  std::vector<CefString> keys;
  cpu->GetKeys(keys);
  // The order of the keys is compared too, so a reordered object fails here.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
            (std::vector<std::string>{"idleWakeupsPerSecond", "percentCPUUsage", "sysCPUUsage",
                                      "appCPUUsage"}));
  EXPECT_EQ(cpu->GetValue("idleWakeupsPerSecond")->GetIntValue(), 0);
  EXPECT_DOUBLE_EQ(cpu->GetValue("sysCPUUsage")->GetDoubleValue(), 12.5);
  EXPECT_DOUBLE_EQ(cpu->GetValue("appCPUUsage")->GetDoubleValue(), 1.25);
}

TEST_F(AppBridgeTest, CacheSizeCountsFilesNotLinksAndIsSlow) {
  const std::string cache = util::GetCacheDirA();
  EXPECT_DOUBLE_EQ(Call("getCacheSize")->GetDoubleValue(), 0.0);
  testsupport::TempDir outside;
  // 4 MiB outside the cache: if the link to it were followed, the result would be at least 4
  // instead of 0.5.
  outside.WriteFile("big", std::string(4 << 20, 'x'));
  // mkdir makes one level only, so the cache folder itself must exist by now; the assertion stops
  // the test if it does not.
  ASSERT_EQ(mkdir((cache + "/sub").c_str(), 0700), 0);
  FILE* file = fopen((cache + "/sub/half").c_str(), "wb");
  ASSERT_TRUE(file);
  const std::string half(512 * 1024, 'y');
  fwrite(half.data(), 1, half.size(), file);
  fclose(file);
  // A link back to the cache folder: a walk that followed it would enter the same folders again
  // and count the file more than once.
  ASSERT_EQ(symlink(cache.c_str(), (cache + "/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink(outside.Path("big").c_str(), (cache + "/big").c_str()), 0);
  // The size is in units of 1024 * 1024 bytes: the one real file has 524288 bytes, which gives
  // 0.5.
  EXPECT_DOUBLE_EQ(Call("getCacheSize")->GetDoubleValue(), 0.5);
  // Reaches behind the CefV8Value interface to the engine layer's own class, which keeps the list
  // of methods marked as slow; getCacheSize must be the one entry.
  auto* native = static_cast<cefshim::V8ValueImpl*>(object_.get());
  EXPECT_EQ(native->slow_methods(), std::vector<std::string>{"getCacheSize"});
}

TEST_F(AppBridgeTest, BrowserEventsReachListenersAndCloseWithoutOneClosesTheApp) {
  // Each event gets its own function id, so a message raised under the wrong event name shows up
  // as a wrong count.
  Call("addListener", {Str("onLogout"), page_.MakePageFunction(1)});
  Call("addListener", {Str("onClearCache"), page_.MakePageFunction(2)});
  Call("addListener", {Str("onAppStateChanged"), page_.MakePageFunction(3)});
  Deliver(Message("msg_logout_by_browser"));
  Deliver(Message("msg_clear_cache_by_browser"));
  Deliver(Message("msg_app_state_changed", {"minimized"}));
  EXPECT_EQ(CallsOf(1), 1u);
  EXPECT_EQ(CallsOf(2), 1u);
  auto state = page_.invocations().InvocationsOf(3);
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0].arguments.at(0)->GetStringValue().ToString(), "minimized");

  // A close click without a listener closes the application, also from another thread.
  Deliver(Message("msg_app_click_close"));
  EXPECT_EQ(Sent(), std::vector<std::string>{"msg_close_app"});
  // The reference is copied into the thread's lambda, so the bridge stays alive for as long as the
  // call runs there.
  CefRefPtr<AppBridge> app(static_cast<AppBridge*>(bridge_.get()));
  std::thread([app] { app->appClickedClose(); }).join();
  // The thread has been joined and still nothing is sent: off the renderer thread the call posts
  // its work, and the message goes out once RunUntilIdle runs that task.
  EXPECT_TRUE(Sent().empty());
  thread_.RunUntilIdle();
  EXPECT_EQ(Sent(), std::vector<std::string>{"msg_close_app"});
  // With a listener the page decides.
  Call("addListener", {Str("onAppClickedClose"), page_.MakePageFunction(4)});
  Deliver(Message("msg_app_click_close"));
  EXPECT_EQ(CallsOf(4), 1u);
  EXPECT_TRUE(Sent().empty());
  // The choice is made at each click and not remembered: once the listener is gone, the next click
  // closes the application again.
  Call("removeAllListenersByEvent", {Str("onAppClickedClose")});
  Deliver(Message("msg_app_click_close"));
  EXPECT_EQ(Sent(), std::vector<std::string>{"msg_close_app"});
}

TEST_F(AppBridgeTest, OpenBrowserOpensOnlyWebAddressesAsOneArgument) {
  OpenerStub opener;
  // Other schemes, a bare path, web addresses without a host and something that looks like a
  // command option; each is a string, so the refusal rests on its content and not on its type.
  const char* refused[] = {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "http://",
                           "https:///x",         "--help"};
  for (const char* url : refused)
    Call("openBrowser", {Str(url)});
  Call("openBrowser", {});
  // Comes after the refused ones, so whatever they had started would be in the stub's output as
  // well. The space and $(id) must arrive unchanged within one argument, which shows that no shell
  // splits or expands the text.
  Call("openBrowser", {Str("https://lesson.test/a b?x=1&y=$(id)")});
  opener.WaitForOpened(10000);
  usleep(100 * 1000);  // room for a wrongly started second opener to show itself
  // The first wait returns once something was opened and its text is not used; this one reads what
  // has gathered since then without waiting again.
  EXPECT_EQ(opener.WaitForOpened(0), "[https://lesson.test/a b?x=1&y=$(id)]\n");
  EXPECT_TRUE(Sent().empty());
}

class UpdateBridgeTest : public BridgeFixture {
 protected:
  // Mounts the update object in place of the application object; the rest of the fixture works the
  // same for both.
  UpdateBridgeTest() { Mount(MakeUpdateBridge); }
};

TEST_F(UpdateBridgeTest, CommandsSendTheirFlagAndAnswerTrue) {
  // The flag is true for a real boolean true alone: the text "yes" and the number 1 are sent as
  // false. cancelUpdate sends no argument, whatever it is given, and addListener without a
  // function registers nothing and answers -1.
  ExpectCalls({
      {"checkUpdate", {}, "true", {"msg_checkUpdate false"}},
      {"checkUpdate", {Str("yes")}, "true", {"msg_checkUpdate false"}},
      {"checkUpdate", {CefV8Value::CreateBool(true)}, "true", {"msg_checkUpdate true"}},
      {"startUpdate", {CefV8Value::CreateBool(true)}, "true", {"msg_startUpdate true"}},
      {"startUpdate", {Int(1)}, "true", {"msg_startUpdate false"}},
      {"cancelUpdate", {Int(1)}, "true", {"msg_cancelUpdate"}},
      {"addListener", {Str("msg_updateInfo")}, "-1", {}},
      {"update", {}, "undefined", {}},
  });
  EXPECT_EQ(debug_lines_, std::vector<std::string>{"Function does not exist. update"});
}

TEST_F(UpdateBridgeTest, UpdateInfoIsRaisedUnderItsOwnName) {
  Call("addListener", {Str("msg_updateInfo"), page_.MakePageFunction(1)});
  // "onNewVersion" is a key inside the text and not an event, so this listener must stay uncalled;
  // the page has to parse the text itself.
  Call("addListener", {Str("onNewVersion"), page_.MakePageFunction(2)});
  const std::string text = R"({"onNewVersion":{"version":"8.0","msg":"notes","strategy":"1"}})";
  Deliver(Message("msg_updateInfo", {text}));
  // Without an argument the event is still raised, with an empty text, which makes the second of
  // the two calls counted below.
  Deliver(Message("msg_updateInfo"));
  // An application event: the update object must ignore it, so it adds no call to either listener.
  Deliver(Message("msg_app_click_close"));
  auto calls = page_.invocations().InvocationsOf(1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments.at(0)->GetStringValue().ToString(), text);
  EXPECT_EQ(calls[1].arguments.at(0)->GetStringValue().ToString(), "");
  EXPECT_EQ(CallsOf(2), 0u);
}

}  // namespace
