/*
 * Checks the shim's CefV8Value against the behaviour handlers expect from the engine: number
 * conversion, property and array storage, array buffers, native functions and the identity of page
 * functions. Values come either from the Create functions or from the page's JSON encoding through
 * DecodePageValue and DecodePageArguments. Native functions are called both from the page side,
 * through CallFromPage, and from native code, through ExecuteFunction, because results and
 * exceptions come back differently on the two paths.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "include/cef_v8.h"
#include "renderer/page_value_codec.h"
#include "testing/renderer_fakes.h"

namespace {

using cefshim::fakes::FakeRendererPage;

// Page values as the injected script encodes them, against the engine's number rules.
TEST(V8ValueTest, PageInputsFollowTheEngineNumberRules) {
  // The type flags overlap: a whole number is int, uint and double at once, even where it doesn't
  // fit the type. The getters then wrap modulo 2^32, so -5 reads as 4294967291 unsigned and
  // 2147483648 reads as INT32_MIN signed. Fractions, negative zero and NaN are doubles only, and
  // their integer getters give 0. Strings, booleans, null and functions read as 0 from all three
  // getters, with no conversion of "3" or true.
  struct Case {
    const char* input;  // the page's encoding
    bool is_int;
    bool is_uint;
    bool is_double;
    int32_t int_value;
    uint32_t uint_value;
    double double_value;  // NaN compared as NaN
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"3", true, true, true, 3, 3u, 3.0},
      {"-5", true, true, true, -5, 4294967291u, -5.0},
      {"2147483648", true, true, true, INT32_MIN, 2147483648u, 2147483648.0},
      {"1.5", false, false, true, 0, 0u, 1.5},
      {"0.30000000000000004", false, false, true, 0, 0u, 0.30000000000000004},
      {"0e300", true, true, true, 0, 0u, 0.0},
      {R"({"$":"n","v":"-0"})", false, false, true, 0, 0u, -0.0},
      {R"({"$":"n","v":"NaN"})", false, false, true, 0, 0u, nan},
      {R"("3")", false, false, false, 0, 0u, 0.0},
      {"true", false, false, false, 0, 0u, 0.0},
      {"null", false, false, false, 0, 0u, 0.0},
      {R"({"$":"f","id":7})", false, false, false, 0, 0u, 0.0},
  };
  FakeRendererPage page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    CefRefPtr<CefV8Value> value = cefshim::DecodePageValue(c.input, page.context().get());
    ASSERT_TRUE(value);
    EXPECT_EQ(c.is_int, value->IsInt());
    EXPECT_EQ(c.is_uint, value->IsUInt());
    EXPECT_EQ(c.is_double, value->IsDouble());
    EXPECT_EQ(c.int_value, value->GetIntValue());
    EXPECT_EQ(c.uint_value, value->GetUIntValue());
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.double_value)) {
      EXPECT_TRUE(std::isnan(value->GetDoubleValue()));
    } else {
      EXPECT_EQ(c.double_value, value->GetDoubleValue());
      // Since -0.0 == 0.0, the comparison above can't tell them apart; the sign bit can.
      EXPECT_EQ(std::signbit(c.double_value), std::signbit(value->GetDoubleValue()));
    }
  }
}

TEST(V8ValueTest, TypedGettersOfOtherTypesReadEmpty) {
  CefRefPtr<CefV8Value> number = CefV8Value::CreateInt(1);
  EXPECT_EQ("", number->GetStringValue().ToString());
  EXPECT_FALSE(number->GetBoolValue());
  CefRefPtr<CefV8Value> text = CefV8Value::CreateString("yes");
  // There is no truthiness conversion: a non-empty string still reads as false, just as the number
  // 1 does above.
  EXPECT_FALSE(text->GetBoolValue());
  EXPECT_EQ(0, text->GetIntValue());
  EXPECT_EQ("yes", text->GetStringValue().ToString());
  EXPECT_EQ(4294967295u, CefV8Value::CreateUInt(4294967295u)->GetUIntValue());
  // All 32 bits set is 4294967295 unsigned and -1 signed.
  EXPECT_EQ(-1, CefV8Value::CreateUInt(4294967295u)->GetIntValue());
}

TEST(V8ValueTest, ObjectsKeepPropertiesInInsertionOrder) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->SetValue("b", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->SetValue("a", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
  // Setting an existing key again replaces its value but keeps its place, so the keys stay b, a
  // while b now reads 3.
  EXPECT_TRUE(object->SetValue("b", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE));
  std::vector<CefString> keys;
  ASSERT_TRUE(object->GetKeys(keys));
  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ("b", keys[0].ToString());
  EXPECT_EQ("a", keys[1].ToString());
  EXPECT_EQ(3, object->GetValue("b")->GetIntValue());
  EXPECT_TRUE(object->GetValue("missing")->IsUndefined());
  // The attribute doesn't block the write that creates the property; it makes the next write to it
  // fail.
  EXPECT_TRUE(object->SetValue("ro", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY));
  EXPECT_FALSE(object->SetValue("ro", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
  // Primitives hold no properties.
  EXPECT_FALSE(CefV8Value::CreateInt(1)->SetValue("x", CefV8Value::CreateNull(),
                                                  V8_PROPERTY_ATTRIBUTE_NONE));
}

TEST(V8ValueTest, ArraysGrowAndFillWithUndefined) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->GetValue(0)->IsUndefined());
  // Writing index 3 of a one-element array grows it to length 4, and the skipped indexes 1 and 2
  // read as undefined.
  EXPECT_TRUE(array->SetValue(3, CefV8Value::CreateString("x")));
  EXPECT_EQ(4, array->GetArrayLength());
  EXPECT_TRUE(array->GetValue(2)->IsUndefined());
  EXPECT_EQ("x", array->GetValue(3)->GetStringValue().ToString());
  EXPECT_FALSE(CefV8Value::CreateArray(-1));
}

TEST(V8ValueTest, ArrayBufferOwnsACopyOfTheBytes) {
  std::string bytes(230400, '\x11');
  CefRefPtr<CefV8Value> buffer = cef_v8value_create_array_buffer2(bytes.data(), bytes.size());
  // The source is overwritten and then its storage given up, so a buffer that merely pointed at it
  // would not read 0x11 below.
  std::memset(&bytes[0], 0x22, bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
  ASSERT_TRUE(buffer);
  EXPECT_TRUE(buffer->IsArrayBuffer());
  EXPECT_TRUE(buffer->IsObject());
  ASSERT_EQ(230400u, buffer->GetArrayBufferByteLength());
  const auto* data = static_cast<const unsigned char*>(buffer->GetArrayBufferData());
  EXPECT_EQ(0x11, data[0]);
  EXPECT_EQ(0x11, data[230399]);
  // A null pointer is accepted with length 0 and gives an empty buffer; with a non-zero length no
  // value is created.
  EXPECT_EQ(0u, cef_v8value_create_array_buffer2(nullptr, 0)->GetArrayBufferByteLength());
  EXPECT_FALSE(cef_v8value_create_array_buffer2(nullptr, 4));
}

// Stores the pointer it is handed without freeing it, so it can be used with memory on the test's
// stack.
class ReleaseRecorder : public CefV8ArrayBufferReleaseCallback {
 public:
  void ReleaseBuffer(void* buffer) override { released = buffer; }
  void* released = nullptr;
  IMPLEMENT_REFCOUNTING(ReleaseRecorder);
};

TEST(V8ValueTest, CreateArrayBufferGivesTheBufferBackAtOnce) {
  char bytes[4] = {1, 2, 3, 4};
  CefRefPtr<ReleaseRecorder> recorder = new ReleaseRecorder();
  CefRefPtr<CefV8Value> buffer = CefV8Value::CreateArrayBuffer(bytes, 4, recorder.get());
  ASSERT_TRUE(buffer);
  // The callback has run before CreateArrayBuffer returned, although the new value is still alive
  // and keeps its length of 4. The caller therefore has its memory back straight away.
  EXPECT_EQ(static_cast<void*>(bytes), recorder->released);
  EXPECT_EQ(4u, buffer->GetArrayBufferByteLength());
}

// A native function whose outcome the test sets through handled and throw_text. It fills retval
// with 42 on every call, even when it throws or answers false, so the tests can see that the
// caller drops the value in those cases.
class ScriptedHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    names.push_back(name.ToString());
    // Recorded during the call, because the context is no longer current when the test gets to
    // look.
    current_context = CefV8Context::GetCurrentContext();
    retval = CefV8Value::CreateInt(42);
    if (!throw_text.empty())
      exception = throw_text;
    return handled;
  }
  bool handled = true;
  std::string throw_text;
  std::vector<std::string> names;
  CefRefPtr<CefV8Context> current_context;
  IMPLEMENT_REFCOUNTING(ScriptedHandler);
};

TEST(V8ValueTest, ExecuteAnsweringFalseGivesThePageUndefined) {
  FakeRendererPage page;
  CefRefPtr<ScriptedHandler> handler = new ScriptedHandler();
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("answer", handler.get());
  cefshim::NativeCallResult handled = page.CallFromPage(function, {});
  EXPECT_EQ(42, handled.value->GetIntValue());

  handler->handled = false;
  cefshim::NativeCallResult unhandled = page.CallFromPage(function, {});
  // The 42 left in retval is discarded when Execute returns false: the page gets a real undefined
  // value, not a null reference, and no exception.
  ASSERT_TRUE(unhandled.value);
  EXPECT_TRUE(unhandled.value->IsUndefined());
  EXPECT_TRUE(unhandled.exception.empty());
  EXPECT_EQ((std::vector<std::string>{"answer", "answer"}), handler->names);
  // The calling context is current inside Execute, and only there.
  EXPECT_TRUE(handler->current_context->IsSame(page.context().get()));
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
}

TEST(V8ValueTest, HandlerExceptionReachesThePageAndTheCaller) {
  FakeRendererPage page;
  CefRefPtr<ScriptedHandler> handler = new ScriptedHandler();
  handler->throw_text = "bad argument";
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("f", handler.get());
  // For a call from the page, the exception text travels in the returned result.
  EXPECT_EQ("bad argument", page.CallFromPage(function, {}).exception.ToString());

  cefshim::ScopedV8Context scope(page.context().get());
  // For a call from native code, a throwing handler gives a null result, and the exception is kept
  // on the function value until a later call.
  EXPECT_FALSE(function->ExecuteFunction(nullptr, {}));
  ASSERT_TRUE(function->HasException());
  EXPECT_EQ("bad argument", function->GetException()->GetMessage().ToString());
  handler->throw_text.clear();
  EXPECT_EQ(42, function->ExecuteFunction(nullptr, {})->GetIntValue());
  // The successful call in between cleared the stored exception, so HasException describes the
  // latest call only.
  EXPECT_FALSE(function->HasException());
}

TEST(V8ValueTest, SamePageFunctionPassedTwiceIsSame) {
  FakeRendererPage page;
  CefV8ValueList first, second;
  ASSERT_TRUE(cefshim::DecodePageArguments(R"([{"$":"f","id":3},{"$":"f","id":4}])",
                                           page.context().get(), &first));
  ASSERT_TRUE(cefshim::DecodePageArguments(R"([{"$":"f","id":3}])", page.context().get(), &second));
  EXPECT_TRUE(first[0]->IsFunction());
  EXPECT_FALSE(first[0]->IsUserCreated());
  // Each decode handles id 3 separately, yet the two values compare as the same because id and
  // context match. Native code can thus recognise a listener the page passes a second time.
  EXPECT_TRUE(first[0]->IsSame(second[0]));
  EXPECT_FALSE(first[1]->IsSame(second[0]));
  // The same id in another context is another function.
  FakeRendererPage other;
  EXPECT_FALSE(other.MakePageFunction(3)->IsSame(first[0]));
  // Native functions are the same only as the same object.
  CefRefPtr<ScriptedHandler> handler = new ScriptedHandler();
  CefRefPtr<CefV8Value> native = CefV8Value::CreateFunction("f", handler.get());
  EXPECT_TRUE(native->IsSame(native));
  // Equal name and handler are not enough: a second CreateFunction makes a different function.
  EXPECT_FALSE(native->IsSame(CefV8Value::CreateFunction("f", handler.get())));
}

}  // namespace
