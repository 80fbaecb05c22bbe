/*
 * Checks the codec that turns V8 values into the JSON text a page exchanges with native code, and
 * back. Most tests decode a page form in a fake page's context, encode the result again and
 * compare text, so both directions are exercised together. The context takes part because native
 * objects and functions travel as ids that have meaning only where they were handed out. The
 * remaining tests cover refused input, repaired text and array buffers carried beside the JSON.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_v8.h"
#include "renderer/page_json.h"
#include "renderer/page_value_codec.h"
#include "testing/null_v8_handler.h"
#include "testing/renderer_fakes.h"

namespace {

using cefshim::fakes::FakeRendererPage;
using cefshim::fakes::NullV8Handler;

TEST(PageValueCodecTest, NativeObjectsAreDescribedAndComeBackAsThemselves) {
  FakeRendererPage page;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("download", new NullV8Handler());
  object->SetValue("download", function, V8_PROPERTY_ATTRIBUTE_NONE);
  // One object under two property names: the first visit must describe it in full, the second must
  // only refer to its id.
  CefRefPtr<CefV8Value> shared = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("first", shared, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("second", shared, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("name", CefV8Value::CreateString("Downloader"), V8_PROPERTY_ATTRIBUTE_NONE);

  // The ids are read from the objects, so the expected text does not depend on how many natives
  // were created earlier in the process.
  auto* impl = static_cast<cefshim::V8ValueImpl*>(object.get());
  auto* fn = static_cast<cefshim::V8ValueImpl*>(function.get());
  std::string id = std::to_string(impl->native_id());
  std::string fn_id = std::to_string(fn->native_id());
  std::string shared_id =
      std::to_string(static_cast<cefshim::V8ValueImpl*>(shared.get())->native_id());
  EXPECT_EQ(R"({"$":"no","id":)" + id + R"(,"v":{"download":{"$":"nf","id":)" + fn_id +
                R"(,"name":"download"},"first":{"$":"no","id":)" + shared_id +
                R"(,"v":{}},"second":{"$":"r","id":)" + shared_id + R"(},"name":"Downloader"}})",
            cefshim::EncodeForPage(object, page.context().get()));

  CefV8ValueList back;
  // The encoding above must come first, as a context accepts the id only of a native it has handed
  // out.
  ASSERT_TRUE(cefshim::DecodePageArguments("[" + std::string(R"({"$":"nf","id":)") + fn_id + "}]",
                                           page.context().get(), &back));
  // Compares pointers: the page's id must lead back to the very same function, not to an equal
  // copy.
  EXPECT_EQ(function.get(), back[0].get());
  // Another context never handed the function out, so it cannot name it.
  FakeRendererPage other;
  EXPECT_FALSE(cefshim::DecodePageArguments("[" + std::string(R"({"$":"nf","id":)") + fn_id + "}]",
                                            other.context().get(), &back));
}

TEST(PageValueCodecTest, ValuesRoundTripThroughThePageForm) {
  struct Case {
    const char* page_form;
  };
  // The tagged forms stand for what plain JSON cannot express, such as undefined, NaN, the
  // infinities and dates. 4294967295 is the largest unsigned 32-bit number and does not fit a
  // signed one.
  const Case cases[] = {
      {"null"},
      {"true"},
      {"-7"},
      {"4294967295"},
      {"2.5"},
      {R"("text \u003C with \"quotes\"")"},
      {R"({"$":"u"})"},
      {R"({"$":"n","v":"-0"})"},
      {R"({"$":"n","v":"NaN"})"},
      {R"({"$":"n","v":"-Infinity"})"},
      {R"([1,"a",[null]])"},
      {R"({"$":"o","v":{"z":1,"a":{"$":"o","v":{}}}})"},
      {R"({"$":"f","id":12})"},
      {R"({"$":"b","v":"AAEC"})"},
      {R"({"$":"d","v":1700000000123})"},
      {R"({"$":"d","v":-1e300})"},  // beyond any date: read as the empty time
  };
  FakeRendererPage page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_form);
    CefRefPtr<CefV8Value> value = cefshim::DecodePageValue(c.page_form, page.context().get());
    ASSERT_TRUE(value);
    CefRefPtr<CefV8Value> again = cefshim::DecodePageValue(
        cefshim::EncodeForPage(value, page.context().get()), page.context().get());
    ASSERT_TRUE(again);
    // Compares the two encodings with each other and not with the input, because the date of
    // -1e300 is read as the empty time and need not come back as written.
    EXPECT_EQ(cefshim::EncodeForPage(value, page.context().get()),
              cefshim::EncodeForPage(again, page.context().get()));
  }
}

// Values larger than what a parse keeps on the stack (long text, long arrays, deep nesting)
// come through whole.
TEST(PageValueCodecTest, LargeValuesComeThroughWhole) {
  // Built without spaces, as 0 to 1999 joined by commas, because the encoder's output is compared
  // with this text exactly.
  std::string numbers = "[";
  for (int i = 0; i < 2000; ++i)
    numbers += (i ? "," : "") + std::to_string(i);
  numbers += "]";
  std::string nested = std::string(60, '[') + "\"x\"" + std::string(60, ']');
  const std::string cases[] = {"\"" + std::string(100000, 'a') + "\"", numbers, nested};
  FakeRendererPage page;
  for (const std::string& page_form : cases) {
    SCOPED_TRACE(page_form.substr(0, 40));
    CefRefPtr<CefV8Value> value = cefshim::DecodePageValue(page_form, page.context().get());
    ASSERT_TRUE(value);
    EXPECT_EQ(page_form, cefshim::EncodeForPage(value, page.context().get()));
    CefV8ValueList arguments;
    // The 1 after the large value shows that parsing goes on correctly behind it. The enclosing
    // list also makes the nested case 61 levels deep.
    ASSERT_TRUE(
        cefshim::DecodePageArguments("[" + page_form + ",1]", page.context().get(), &arguments));
    ASSERT_EQ(2u, arguments.size());
    EXPECT_EQ(page_form, cefshim::EncodeForPage(arguments[0], page.context().get()));
  }
}

TEST(PageValueCodecTest, RefusesMalformedPageInput) {
  FakeRendererPage page;
  // The two number entries are well-formed JSON but out of a double's range: the first is about
  // 5.6e-337, below the smallest denormal of about 4.9e-324, and the second is above the maximum
  // of about 1.8e308. The last entry has to come back as a refusal, not as a stack overflow.
  const std::string bad[] = {
      "[1,",                          // not JSON
      R"({"a":1})",                   // an untagged object
      R"([{"$":"n","v":"Huge"}])",    // an unknown number spelling
      R"([{"$":"f"}])",               // a function without id
      R"([{"$":"nf","id":999999}])",  // a native the context never handed out
      R"([{"$":"zz"}])",
      "[0.000005555551185551e-331]",        // a number too small for a double
      "[100000000000000000000000000e300]",  // and one too large
      // nested deeper than a recursive parse fits on a thread's stack
      std::string(1000000, '[') + std::string(1000000, ']'),
  };
  for (const std::string& input : bad) {
    // Shortened because the deepest input is two million characters long.
    SCOPED_TRACE(input.substr(0, 20));
    CefV8ValueList arguments;
    EXPECT_FALSE(cefshim::DecodePageArguments(input, page.context().get(), &arguments));
  }
  // Well-formed and small, so only its depth can be the reason for refusal. DecodePageValue takes
  // 60 levels in the test above and refuses 200 here, so its limit lies between them.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_FALSE(cefshim::DecodePageValue(deep, page.context().get()));
}

// JSON.stringify writes a page string's lone surrogate as its escape: the value still comes
// through, with U+FFFD in the surrogate's place; pairs, NULs and escaped backslashes are kept.
TEST(PageValueCodecTest, LoneSurrogatesReadAsReplacementCharacters) {
  struct Case {
    const char* page_form;
    // A std::string and not a plain pointer, because the last case holds a NUL that would end a C
    // string after one character.
    std::string native;  // the string as native code reads it, in UTF-8
    const char* back;    // what goes back to the page
  };
  // Some literals are split before a letter because a hex escape takes in every hex digit after
  // it: \xBD followed by b would read as one escape. Two lead surrogates in a row, or a trail
  // before a lead, form no pair, so each half becomes its own U+FFFD.
  const Case cases[] = {
      {R"("a\ud800b")",
       "a\xEF\xBF\xBD"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {R"("\uDC00")", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {R"("\ud800\ud800x")", "\xEF\xBF\xBD\xEF\xBF\xBDx", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A",
       "\"\xEF\xBF\xBD"
       "A\""},
      {R"("\ud83d\ude00 \ud83d")", "\xF0\x9F\x98\x80 \xEF\xBF\xBD",
       "\"\xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
      {R"("\\ud800")", "\\ud800", R"("\\ud800")"},
      {R"("a\u0000b")", std::string("a\0b", 3), R"("a\u0000b")"},
  };
  FakeRendererPage page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_form);
    CefV8ValueList arguments;
    ASSERT_TRUE(cefshim::DecodePageArguments(std::string("[") + c.page_form + "]",
                                             page.context().get(), &arguments));
    ASSERT_EQ(1u, arguments.size());
    ASSERT_TRUE(arguments[0]->IsString());
    EXPECT_EQ(c.native, arguments[0]->GetStringValue().ToString());
    EXPECT_EQ(c.back, cefshim::EncodeForPage(arguments[0], page.context().get()));
  }

  // In a property name, and in the page's other messages.
  CefRefPtr<CefV8Value> object =
      cefshim::DecodePageValue(R"({"$":"o","v":{"k\ud800":1}})", page.context().get());
  ASSERT_TRUE(object);
  EXPECT_EQ("{\"$\":\"o\",\"v\":{\"k\xEF\xBF\xBD\":1}}",
            cefshim::EncodeForPage(object, page.context().get()));
  rapidjson::Document doc;
  // RunCall reads the page's error reports with this same parser, so a message with a broken
  // surrogate still reaches the exception handler.
  ASSERT_TRUE(cefshim::ParsePageJsonObject(R"({"m":"x\ud800"})", &doc));
  EXPECT_EQ("x\xEF\xBF\xBD", std::string(doc["m"].GetString()));
}

TEST(PageValueCodecTest, BuffersTravelAsBinaryFramesWhenAsked) {
  FakeRendererPage page;
  std::string y(640 * 360, 'y');
  std::string u(640 * 360 / 4, 'u');
  CefV8ValueList arguments = {CefV8Value::CreateInt(640),
                              cef_v8value_create_array_buffer2(y.data(), y.size()),
                              cef_v8value_create_array_buffer2(u.data(), u.size())};
  // Giving a list moves the buffers out of the JSON: each leaves {"$":"B","i":n}, where n is its
  // position in the list. AnswerCall passes null instead, as a reply is a single JSON text.
  std::vector<std::shared_ptr<const std::string>> binaries;
  EXPECT_EQ(R"([640,{"$":"B","i":0},{"$":"B","i":1}])",
            cefshim::EncodeListForPage(arguments, page.context().get(), &binaries));
  ASSERT_EQ(2u, binaries.size());
  // 640 * 360 is 230400 bytes for the first buffer and a quarter of that, 57600, for the second,
  // so the sizes also prove the order.
  EXPECT_EQ(230400u, binaries[0]->size());
  EXPECT_EQ(57600u, binaries[1]->size());
}

}  // namespace
