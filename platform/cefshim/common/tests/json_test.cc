/*
 * Checks the CEF JSON parser and writer through their public calls. The parser tables give a text,
 * its options and the outcome wanted: a value or null, and the error code. The writer tests parse
 * a text or build a value by hand and then compare the output exactly, so the parsed ones also
 * depend on how the parser types numbers. Loops over a case table trace the input, so that a
 * failure names its row.
 */
#include <gtest/gtest.h>

#include "include/cef_parser.h"

namespace {

// One parser input with its expected outcome. The error code is compared for accepted input too,
// where it has to be JSON_NO_ERROR.
struct ParseCase {
  const char* json;
  int options;
  bool ok;
  cef_json_parser_error_t error;
};

TEST(CefJsonTest, ParserAcceptsAndRejectsLikeTheEngine) {
  const int kTrailing = JSON_PARSER_ALLOW_TRAILING_COMMAS;
  // The trailing comma option allows one comma before a closing bracket but no holes, so "[1,,2]"
  // and "[,]" fail even with it. Comments and a leading UTF-8 byte order mark are accepted under
  // JSON_PARSER_RFC as well.
  const ParseCase cases[] = {
      {"[1,2,]", kTrailing, true, JSON_NO_ERROR},
      {"{\"a\":1,}", kTrailing, true, JSON_NO_ERROR},
      {"[1,2,]", JSON_PARSER_RFC, false, JSON_TRAILING_COMMA},
      {"{\"a\":1,}", JSON_PARSER_RFC, false, JSON_TRAILING_COMMA},
      {"[1,,2]", kTrailing, false, JSON_UNEXPECTED_TOKEN},
      {"[,]", kTrailing, false, JSON_UNEXPECTED_TOKEN},
      {"{a:1}", JSON_PARSER_RFC, false, JSON_UNQUOTED_DICTIONARY_KEY},
      {"[1] x", JSON_PARSER_RFC, false, JSON_UNEXPECTED_DATA_AFTER_ROOT},
      {"\"\\q\"", JSON_PARSER_RFC, false, JSON_INVALID_ESCAPE},
      {"\"\\ud800\"", JSON_PARSER_RFC, false, JSON_INVALID_ESCAPE},
      {"01", JSON_PARSER_RFC, false, JSON_SYNTAX_ERROR},
      {"1.", JSON_PARSER_RFC, false, JSON_SYNTAX_ERROR},
      {"tru", JSON_PARSER_RFC, false, JSON_SYNTAX_ERROR},
      {"", JSON_PARSER_RFC, false, JSON_UNEXPECTED_TOKEN},
      {"\"open", JSON_PARSER_RFC, false, JSON_SYNTAX_ERROR},
      {"/* c */ [1] // end", JSON_PARSER_RFC, true, JSON_NO_ERROR},
      {"\xEF\xBB\xBF[]", JSON_PARSER_RFC, true, JSON_NO_ERROR},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.json);
    // No row expects this start value, so a parser that leaves the error unset fails the row, even
    // when it returns a value.
    cef_json_parser_error_t error = JSON_PARSE_ERROR_COUNT;
    CefString message;
    CefRefPtr<CefValue> v = CefParseJSONAndReturnError(
        c.json, static_cast<cef_json_parser_options_t>(c.options), error, message);
    EXPECT_EQ(c.ok, v != nullptr);
    EXPECT_EQ(c.error, error);
    // The message has to be empty on success and filled on failure; it is printed if that does not
    // hold.
    EXPECT_EQ(c.ok, message.empty()) << message.ToString();
  }
}

// Pins both sides of the limit: 200 open brackets parse, and one more gives JSON_TOO_MUCH_NESTING.
TEST(CefJsonTest, NestingDeeperThan200Fails) {
  std::string ok = std::string(200, '[') + std::string(200, ']');
  std::string deep = std::string(201, '[') + std::string(201, ']');
  EXPECT_NE(nullptr, CefParseJSON(ok, JSON_PARSER_RFC).get());
  cef_json_parser_error_t error;
  CefString message;
  EXPECT_EQ(nullptr, CefParseJSONAndReturnError(deep, JSON_PARSER_RFC, error, message).get());
  EXPECT_EQ(JSON_TOO_MUCH_NESTING, error);
}

// A number text with the type it parses to and what both numeric getters answer. For a
// VTYPE_DOUBLE row as_int is 0, since GetInt does not convert.
struct NumberCase {
  const char* json;
  CefValueType type;
  int as_int;
  double as_double;
};

TEST(CefJsonTest, IntegersThatFit32BitsAreIntsOthersDoubles) {
  // The type follows the spelling as well as the size: "1.0" and "1e2" are whole numbers but stay
  // doubles because of the fraction or exponent. The smallest int is written -2147483647 - 1
  // because 2147483648 alone does not fit an int literal.
  const NumberCase cases[] = {
      {"0", VTYPE_INT, 0, 0.0},
      {"-0", VTYPE_INT, 0, 0.0},
      {"2147483647", VTYPE_INT, 2147483647, 2147483647.0},
      {"-2147483648", VTYPE_INT, -2147483647 - 1, -2147483648.0},
      {"2147483648", VTYPE_DOUBLE, 0, 2147483648.0},
      {"-2147483649", VTYPE_DOUBLE, 0, -2147483649.0},
      {"1.5", VTYPE_DOUBLE, 0, 1.5},
      {"1.0", VTYPE_DOUBLE, 0, 1.0},
      {"1e2", VTYPE_DOUBLE, 0, 100.0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.json);
    CefRefPtr<CefValue> v = CefParseJSON(c.json, JSON_PARSER_RFC);
    ASSERT_NE(nullptr, v.get());
    EXPECT_EQ(c.type, v->GetType());
    EXPECT_EQ(c.as_int, v->GetInt());
    // Exact comparison works here because each expected value has an exact double form. For int
    // rows GetDouble widens the int.
    EXPECT_EQ(c.as_double, v->GetDouble());
  }
  // 1e999 lies beyond the largest double, about 1.8e308, and fails the parse instead of becoming
  // infinity.
  EXPECT_EQ(nullptr, CefParseJSON("1e999", JSON_PARSER_RFC).get());
}

// The one conversion among these getters is int to double: 3 reads as 3.0, while true and 1.5 read
// as int 0 and 3 reads as false.
TEST(CefJsonTest, GetIntOfBoolOrFractionIsZero) {
  CefRefPtr<CefValue> v = CefParseJSON("{\"b\":true,\"d\":1.5,\"i\":3}", JSON_PARSER_RFC);
  ASSERT_NE(nullptr, v.get());
  CefRefPtr<CefDictionaryValue> d = v->GetDictionary();
  EXPECT_EQ(0, d->GetInt("b"));
  EXPECT_EQ(0, d->GetInt("d"));
  EXPECT_EQ(3, d->GetInt("i"));
  EXPECT_TRUE(d->GetBool("b"));
  EXPECT_FALSE(d->GetBool("i"));
  EXPECT_EQ(3.0, d->GetDouble("i"));
}

// The pair d83d, de00 joins to 0x10000 + 0x3d * 0x400 + 0x200 = U+1F600, which is F0 9F 98 80 in
// UTF-8. The \x41 and \v escapes are not standard JSON but are accepted in this mode. The second
// element looks like JSON and must stay a plain string.
TEST(CefJsonTest, StringsDecodeEscapesAndSurrogatePairs) {
  CefRefPtr<CefValue> v = CefParseJSON(
      "[\"a\\u00e9\\ud83d\\ude00\\n\\/\\x41\\v\", \"{\\\"k\\\":1}\"]", JSON_PARSER_RFC);
  ASSERT_NE(nullptr, v.get());
  EXPECT_EQ("a\xC3\xA9\xF0\x9F\x98\x80\n/A\v", v->GetList()->GetString(0).ToString());
  EXPECT_EQ("{\"k\":1}", v->GetList()->GetString(1).ToString());
}

// The later entry replaces both value and type: the int 1 gives way to the string, and one key is
// left.
TEST(CefJsonTest, RepeatedKeyKeepsTheLastValue) {
  CefRefPtr<CefValue> v = CefParseJSON("{\"a\":1,\"a\":\"two\"}", JSON_PARSER_RFC);
  ASSERT_NE(nullptr, v.get());
  EXPECT_EQ(1u, v->GetDictionary()->GetSize());
  EXPECT_EQ("two", v->GetDictionary()->GetString("a").ToString());
}

struct WriteCase {
  const char* input;  // parsed first
  int options;
  const char* expected;
};

TEST(CefJsonTest, WriterIsCompactSortedAndKeepsDoubleTypes) {
  // Keys sort by byte, so "C" (0x43) comes before "a" (0x61). Whole doubles get ".0" so that they
  // parse back as doubles, unless the option drops it; 1e+21 needs none because its exponent
  // already marks it. Of the angle brackets only the opening one is escaped.
  const WriteCase cases[] = {
      {"{\"b\":1,\"a\":[true,null,\"x\"],\"C\":{}}", 0,
       "{\"C\":{},\"a\":[true,null,\"x\"],\"b\":1}"},
      {"[2147483648]", 0, "[2147483648.0]"},
      {"[1.0, 1.5, -0.0, 0.1, 1e21, 1e-7, 123456789012, 0.000001]", 0,
       "[1.0,1.5,0.0,0.1,1e+21,1e-7,123456789012.0,0.000001]"},
      {"[1.0, 2147483648, 1.5]", JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION, "[1,2147483648,1.5]"},
      {"[\"<tag> \\u2028 \\\" \\\\ \\u0001 \\t\"]", 0,
       "[\"\\u003Ctag> \\u2028 \\\" \\\\ \\u0001 \\t\"]"},
      {"{\"k\":[1,2]}", JSON_WRITER_PRETTY_PRINT, "{\n   \"k\": [ 1, 2 ]\n}\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.input);
    CefRefPtr<CefValue> v = CefParseJSON(c.input, JSON_PARSER_RFC);
    ASSERT_NE(nullptr, v.get());
    EXPECT_EQ(c.expected,
              CefWriteJSON(v, static_cast<cef_json_writer_options_t>(c.options)).ToString());
  }
}

TEST(CefJsonTest, WriterRoundTripsShortestDoubles) {
  // Includes the smallest positive double, 5e-324, and the largest finite one, where a writer with
  // too few digits or a narrow exponent would lose the value.
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.5e-8, 123.456};
  for (double d : values) {
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetDouble(d);
    std::string text = CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString();
    CefRefPtr<CefValue> back = CefParseJSON(text, JSON_PARSER_RFC);
    ASSERT_NE(nullptr, back.get()) << text;
    EXPECT_EQ(d, back->GetDouble()) << text;
  }
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDouble(0.1 + 0.2);
  // The sum is not the double nearest to 0.3, so all 17 significant digits are needed to tell the
  // two apart.
  EXPECT_EQ("0.30000000000000004", CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString());
}

// JSON has no form for binary data. By default one such member empties the whole output; with
// JSON_WRITER_OMIT_BINARY_VALUES just that key is left out.
TEST(CefJsonTest, BinaryFailsTheWriterUnlessOmitted) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetBinary("bin", CefBinaryValue::Create("ab", 2));
  d->SetInt("n", 1);
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetDictionary(d);
  EXPECT_EQ("", CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString());
  EXPECT_EQ("{\"n\":1}", CefWriteJSON(v, JSON_WRITER_OMIT_BINARY_VALUES).ToString());
}

}  // namespace
