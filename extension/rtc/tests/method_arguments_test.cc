// Reading the argument text of a method call: typed reads and "any" reads, which refuse
// every value that jsoncpp could not convert instead of letting it throw.
#include "extension/rtc/method_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MethodArgumentsTest, TypedReads) {
  const struct {
    const char* text;
    bool int_ok;
    int32_t value;
  } cases[] = {
      {R"({"k": 1})", true, 1},
      {R"({"k": 1.0})", true, 1},
      {R"({"k": -2147483648})", true, INT32_MIN},
      {R"({"k": 2147483648})", false, 0},
      {R"({"k": 1.5})", false, 0},
      {R"({"k": "1"})", false, 0},
      {R"({"k": true})", false, 0},
      {R"({"other": 1})", false, 0},
      {R"([1])", false, 0},
      {"not json", false, 0},
      {R"({"k": 1} trailing)", true, 1},
  };
  for (const auto& c : cases) {
    MethodArguments in(c.text);
    int32_t value = 0;
    EXPECT_EQ(in.Int("k", &value), c.int_ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(in.ok(), c.int_ok) << c.text;
  }
  // Once a read failed, later reads fail too.
  MethodArguments in(R"({"a": "x", "b": 2})");
  int32_t b = 0;
  EXPECT_FALSE(in.Int("a", &b));
  EXPECT_FALSE(in.Int("b", &b));
  std::vector<std::string> paths;
  EXPECT_TRUE(MethodArguments(R"({"p": ["x", "y"]})").TextArray("p", &paths));
  EXPECT_EQ(paths, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(MethodArguments(R"({"p": "x"})").TextArray("p", &paths));
  // A list without elements may travel as null.
  EXPECT_TRUE(MethodArguments(R"({"p": null})").TextArray("p", &paths));
  EXPECT_TRUE(paths.empty());
  EXPECT_FALSE(MethodArguments(R"({"p": {}})").TextArray("p", &paths));
}

TEST(MethodArgumentsTest, AnyReadsConvertOrRefuse) {
  const struct {
    const char* value;
    bool text_ok;
    bool int_ok;
    bool uint64_ok;
    bool float_ok;
    bool bool_ok;
    bool uint32_ok;
  } cases[] = {
      {"null", true, true, true, true, true, true},
      {"1.5", true, true, true, true, true, true},
      {"-1", true, true, false, true, true, true},
      {"4294967295", true, false, true, true, true, true},
      {"18446744073709551615", true, false, true, true, true, false},
      // One past the unsigned 64-bit range: read as a double, which no uint64 holds.
      {"18446744073709551616", true, false, false, true, true, false},
      {"\"7\"", true, false, false, false, false, false},
      {"[1]", false, false, false, false, false, false},
      {"{\"a\": 1}", false, false, false, false, false, false},
      {"1e300", true, false, false, true, true, false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"k": )") + c.value + "}";
    std::string s;
    int32_t i = 0;
    uint64_t u = 0;
    float f = 0;
    bool b = false;
    uint32_t u32 = 0;
    EXPECT_EQ(MethodArguments(text).AnyText("k", &s), c.text_ok) << text;
    EXPECT_EQ(MethodArguments(text).AnyInt("k", &i), c.int_ok) << text;
    EXPECT_EQ(MethodArguments(text).AnyUInt64("k", &u), c.uint64_ok) << text;
    EXPECT_EQ(MethodArguments(text).AnyFloat("k", &f), c.float_ok) << text;
    EXPECT_EQ(MethodArguments(text).AnyBool("k", &b), c.bool_ok) << text;
    EXPECT_EQ(MethodArguments(text).AnyUInt32("k", &u32), c.uint32_ok) << text;
  }
  // A negative int keeps its 32 bits; an unsigned number above the int range is read whole.
  uint32_t z = 0;
  ASSERT_TRUE(MethodArguments(R"({"k": -1})").AnyUInt32("k", &z));
  EXPECT_EQ(z, 4294967295u);
  ASSERT_TRUE(MethodArguments(R"({"k": 3000000000})").AnyUInt32("k", &z));
  EXPECT_EQ(z, 3000000000u);
  int32_t value = 0;
  MethodArguments in(R"({"k": 1.5})");
  ASSERT_TRUE(in.AnyInt("k", &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(MethodArguments(R"({"other": 1})").Present("k"));
}

}  // namespace
