// Lenient reading of records: what the service's loose JSON may contain and what is refused.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/records.h"

namespace lookhub::model {
namespace {

using json::decodeFromString;
using json::JsonDecodingException;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

struct Case {
  const char* name;
  std::string json;
  bool ok;
  // Looked at only when ok is true; null means that reading without an error is enough.
  std::function<void(Effect&)> check;
};

// Null is taken by keys that may be absent and refused by plain strings, numbers, booleans, lists
// and records. Integers must fit their width and have no fraction or exponent, so 2147483648 fails
// for a 32-bit key. Keys and values may go unquoted, but trailing commas, missing brackets and
// text after the object are refused.
TEST(LenientReader, ReadsEffectsLenientlyAndRefusesWhatItCannotRepresent) {
  const Case cases[] = {
      {"empty object gives defaults", "{}", true,
       [](Effect& e) {
         // The defaults differ by key: tags is an empty list, children is absent, and file_url is
         // a present record whose own uri is absent.
         EXPECT_EQ(e.get_name(), "");
         ASSERT_TRUE(e.get_tags());
         EXPECT_TRUE(e.get_tags()->empty());
         EXPECT_FALSE(e.get_children());
         ASSERT_TRUE(e.get_file_url());
         EXPECT_FALSE(e.get_file_url()->get_uri());
         EXPECT_EQ(e.get_ptime(), 0);
       }},
      {"key in another letter case is skipped", R"({"Name":"x","NAME":"y"})", true,
       [](Effect& e) { EXPECT_EQ(e.get_name(), ""); }},
      {"duplicate key takes the later value", R"({"name":"a","tags":["t"],"name":"b","tags":[]})",
       true,
       [](Effect& e) {
         // A repeated key starts over: the later empty list removes "t" instead of adding to it.
         EXPECT_EQ(e.get_name(), "b");
         EXPECT_TRUE(e.get_tags()->empty());
       }},
      {"null on a nullable key gives absent", R"({"parent":null,"music":null,"recId":null})", true,
       [](Effect& e) {
         EXPECT_FALSE(e.get_parent());
         EXPECT_FALSE(e.get_music());
       }},
      {"null on a non-nullable string", R"({"name":null})", false, nullptr},
      {"null on a non-nullable int", R"({"hint_file_format":null})", false, nullptr},
      {"null on a non-nullable boolean", R"({"is_busi":null})", false, nullptr},
      {"null on a non-nullable list", R"({"child_effects":null})", false, nullptr},
      {"null on a non-nullable record", R"({"file_url":null})", false, nullptr},
      {"1.5 for an int", R"({"effect_type":1.5})", false, nullptr},
      {"exponent for an int", R"({"effect_type":1e3})", false, nullptr},
      {"beyond the 32-bit range", R"({"source":2147483648})", false, nullptr},
      {"64-bit extremes", R"({"ptime":-9223372036854775808,"source":-2147483648})", true,
       [](Effect& e) {
         // These are the lowest values of each width and are read exactly; the neighbouring cases
         // go one past the highest and are refused.
         EXPECT_EQ(e.get_ptime(), INT64_MIN);
         EXPECT_EQ(e.get_source(), INT32_MIN);
       }},
      {"beyond the 64-bit range", R"({"ptime":9223372036854775808})", false, nullptr},
      {"quoted numbers for ints", R"({"effect_type":"7","source":"-3","ptime":"+12"})", true,
       [](Effect& e) {
         EXPECT_EQ(e.get_effect_type(), 7);
         EXPECT_EQ(e.get_source(), -3);
         EXPECT_EQ(e.get_ptime(), 12);
       }},
      {"quoted booleans in any case", R"({"is_busi":"TRUE","is_iop":FaLsE,"isDownloaded":True})",
       true,
       [](Effect& e) {
         EXPECT_TRUE(e.get_is_busi());
         EXPECT_FALSE(e.get_is_iop());
         EXPECT_TRUE(e.get_isDownloaded());
       }},
      {"a boolean that is not one", R"({"is_busi":"yes"})", false, nullptr},
      {"unquoted keys and strings", R"({name: hello, id :a/b.zip ,effect_id:42})", true,
       [](Effect& e) {
         EXPECT_EQ(e.get_name(), "hello");
         // An unquoted value runs on through slash and dot and ends at white space or a comma, so
         // the space before the comma is not part of the id.
         EXPECT_EQ(e.get_id(), "a/b.zip");
         EXPECT_EQ(e.get_effect_id(), "42");
       }},
      {"raw number text kept for a string", R"({"name":1.50,"hint":true,"tags":[12,-0.5e3]})", true,
       [](Effect& e) {
         // The digits are kept as written, since going through a number would turn 1.50 into 1.5
         // and -0.5e3 into -500.
         EXPECT_EQ(e.get_name(), "1.50");
         EXPECT_EQ(e.get_hint(), "true");
         EXPECT_EQ(*e.get_tags(), (StringList{"12", "-0.5e3"}));
       }},
      {"quoted null is text", R"({"name":"null","parent":"null"})", true,
       [](Effect& e) {
         // A bare null means absent; in quotes it is ordinary text, even for a key that may be
         // absent.
         EXPECT_EQ(e.get_name(), "null");
         EXPECT_EQ(e.get_parent(), "null");
       }},
      {"escapes decode to UTF-8", R"({"name":"a\"\\\/\n\u00e9\ud83d\ude00"})", true,
       [](Effect& e) { EXPECT_EQ(e.get_name(), "a\"\\/\n\xC3\xA9\xF0\x9F\x98\x80"); }},
      {"unpaired surrogate", R"({"name":"\ud83d"})", false, nullptr},
      {"bad escape", R"({"name":"\q"})", false, nullptr},
      {"undeclared deep value skipped whole",
       R"({"x":{"a":[1,{"b":[[],{}]}],"c":"}"},"y":[{"z":null}],"name":"n"})", true,
       [](Effect& e) { EXPECT_EQ(e.get_name(), "n"); }},
      {"nested records and record lists",
       R"({"file_url":{"uri":"m5","url_list":["u1","u2"]},"child_effects":[{"id":"c1"},{}]})", true,
       [](Effect& e) {
         EXPECT_EQ(e.get_file_url()->get_uri(), "m5");
         EXPECT_EQ(e.get_file_url()->get_url_list()->size(), 2u);
         // The empty object counts as a child with default values, so the list holds two.
         ASSERT_EQ(e.get_child_effects()->size(), 2u);
         EXPECT_EQ((*e.get_child_effects())[0]->get_id(), "c1");
       }},
      {"white space around everything", " \n\t{ \"name\" : \"a\" , \"tags\" : [ \"x\" ] }\r\n ",
       true, [](Effect& e) { EXPECT_EQ(e.get_name(), "a"); }},
      {"trailing text", R"({} x)", false, nullptr},
      {"second top-level value", R"({}{})", false, nullptr},
      {"trailing comma in an object", R"({"name":"a",})", false, nullptr},
      {"trailing comma in a list", R"({"tags":["a",]})", false, nullptr},
      {"missing bracket", R"({"tags":["a"})", false, nullptr},
      {"missing colon", R"({"name" "a"})", false, nullptr},
      {"unterminated string", R"({"name":"a)", false, nullptr},
      {"top-level array", R"([])", false, nullptr},
      {"empty text", "", false, nullptr},
      {"object where a string is expected", R"({"name":{}})", false, nullptr},
      {"string where a list is expected", R"({"tags":"a"})", false, nullptr},
      {"object in a string list", R"({"tags":[{}]})", false, nullptr},
      {"nesting deeper than the bound", "{\"x\":" + repeat("[", 100000), false, nullptr},
      {"nesting within the bound", "{\"x\":" + repeat("[", 100) + repeat("]", 100) + "}", true,
       nullptr},
      {"deep record nesting", repeat(R"({"child_effects":[)", 200) + repeat("]}", 200), false,
       nullptr},
  };
  // Among the nesting cases, 200 levels of child_effects open 400 brackets and are properly
  // closed, so depth alone is what refuses them, while 100 lists inside one object pass. Deep
  // input must end in an exception, since a reader that recursed without a bound could exhaust the
  // stack.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.ok) {
      EXPECT_THROW(decodeFromString<Effect>(c.json), JsonDecodingException);
      continue;
    }
    // Declared outside because ASSERT_NO_THROW runs its statement in a block of its own, and the
    // effect is needed after it.
    std::shared_ptr<Effect> effect;
    ASSERT_NO_THROW(effect = decodeFromString<Effect>(c.json));
    // Calling an empty std::function would throw, so cases without a check stop here.
    if (c.check)
      c.check(*effect);
  }
}

TEST(LenientReader, MissingRequiredKeyNamesIt) {
  try {
    decodeFromString<TagInfo>(R"({"other":1})");
    // Reached only if no exception came; without it a reader that ignored the missing key would
    // pass unnoticed.
    FAIL() << "read succeeded";
  } catch (const json::MissingFieldException& e) {
    EXPECT_NE(std::string(e.what()).find("'tag'"), std::string::npos);
  }
  // A required key cannot be satisfied by null; it must be there with a value.
  EXPECT_THROW(decodeFromString<TagInfo>(R"({"tag":null})"), JsonDecodingException);
  EXPECT_EQ(decodeFromString<TagInfo>(R"({"a":[1],"tag":"t1","b":{}})")->get_tag(), "t1");
}

TEST(LenientReader, NumbersReadAsTextWhereTextIsExpected) {
  auto version = decodeFromString<CheckUpdateVersionModel>(
      R"({"version":"v3","cursor":12,"sorting_position":-4})");
  // Bare numbers become their own text, sign included, and the two keys are absent when left out,
  // as the next reading shows.
  EXPECT_EQ(version->get_cursor(), "12");
  EXPECT_EQ(version->get_sorting_position(), "-4");
  auto panel = decodeFromString<CheckUpdateVersionModel>(R"({"version":"v3"})");
  EXPECT_FALSE(panel->get_cursor());
  EXPECT_FALSE(panel->get_sorting_position());
  auto bean = decodeFromString<ProviderEffect_StickerBean>(R"({"width":240,"height":"96"})");
  EXPECT_EQ(bean->get_width(), "240");
  EXPECT_EQ(bean->get_height(), "96");
}

}  // namespace
}  // namespace lookhub::model
