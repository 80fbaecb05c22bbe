/*
 * Pins down how description text is split into numbers, words and lines, and how the fields of a
 * layer line are filled in. ConfigReader moves one position forward through the text, so each read
 * starts where the last one stopped. LineFields sits on top of that and leaves a variable at its
 * default once the line has run out of tokens. Numbers outside 32 bits are reported through a flag
 * the caller has to query, not through the returned value.
 */
#include "orrery/nexel/config_reader.h"

#include <gtest/gtest.h>

#include "orrery/nexel/layer.h"

namespace nexel {
namespace {

// ReadInt skips ahead to a number and stops right behind it: "k=-12," passes over "k=", yields -12
// and leaves the comma unread. Without digits the result is 0 and the text is used up, as "x-"
// shows, so a 0 alone does not prove that a number was there.
TEST(ConfigReaderTest, ReadIntCases) {
  struct Case {
    const char* text;
    int32_t value;
    bool at_end;
  } cases[] = {
      {"k=-12,", -12, false},
      {"x-", 0, true},
      {"abc", 0, true},
      {"  42 7", 42, false},
      {"-0", 0, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483647 - 1, true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ConfigReader reader(text);
    EXPECT_EQ(reader.ReadInt(), c.value) << c.text;
    EXPECT_EQ(!reader.HasMore(), c.at_end) << c.text;
    EXPECT_FALSE(reader.overflowed()) << c.text;
  }
}

TEST(ConfigReaderTest, ReadIntMarksOverflow) {
  // One past each end of the 32-bit range, then a number too long even for 64 bits, which would
  // slip through a check made after accumulating in a wide integer.
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999"}) {
    std::string s = text;
    ConfigReader reader(s);
    reader.ReadInt();
    EXPECT_TRUE(reader.overflowed()) << text;
  }
}

TEST(ConfigReaderTest, BackslashSeparatesWordsButHasMoreStopsAtIt) {
  std::string text = "ab\\cd";
  ConfigReader reader(text);
  EXPECT_EQ(reader.ReadWord(), "ab");
  // HasMore() rests on the backslash that ended "ab", whereas ReadWord() steps over it. A true
  // HasMore() therefore does not promise a non-empty word, so a loop over words must also cope
  // with an empty one.
  EXPECT_TRUE(reader.HasMore());
  EXPECT_EQ(reader.ReadWord(), "cd");
  EXPECT_EQ(reader.ReadWord(), "");

  std::string only_backslash = " \\";
  ConfigReader r2(only_backslash);
  EXPECT_TRUE(r2.HasMore());  // the backslash is not skipped
  EXPECT_EQ(r2.ReadWord(), "");
}

TEST(ConfigReaderTest, LongLineComesInPieces) {
  std::string text = std::string(300, 'x') + "\nnext\n";
  ConfigReader reader(text);
  // One call returns at most 256 characters. The newline is kept, so a caller recognises an
  // unfinished piece by its absence: 300 characters come back as 256 and then 44 plus the newline.
  EXPECT_EQ(reader.ReadLine(), std::string(256, 'x'));
  EXPECT_EQ(reader.ReadLine(), std::string(44, 'x') + "\n");
  EXPECT_EQ(reader.ReadLine(), "next\n");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.consumed(), text.size());
}

TEST(LineFieldsTest, WeightedTailReadsWhileTokensRemain) {
  struct Case {
    const char* line;
    bool bias, relu;
    int32_t weight_type, weight_fl, bias_type, bias_fl, top_type, top_fl;
    const char* bottom;
    const char* top;
    bool overflowed;
  } cases[] = {
      {"1 0 2 8 4 -3 1 5 data c1", true, false, 2, 8, 4, -3, 1, 5, "data", "c1", false},
      {"0 1 1 7", false, true, 1, 7, 9, 9, 9, 9, "in", "out", false},
      {"", true, true, 9, 9, 9, 9, 9, 9, "in", "out", false},
      {"1 1 4 0 4 0 4 99999999999 a b", true, true, 4, 0, 4, 0, 4, 0, "a", "b", true},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;  // the reader keeps a pointer into it
    LineFields fields(line);
    bool bias = true, relu = true;
    // 9 occurs in no input line, so a 9 afterwards means the field was left alone. The line "0 1 1
    // 7" sets the two flags and the weight type and fl, and leaves the other six at their
    // defaults.
    int32_t weight_type = 9, weight_fl = 9, bias_type = 9, bias_fl = 9, top_type = 9, top_fl = 9;
    std::string bottom = "in", top = "out";
    fields.WeightedTail(&bias, &relu, &weight_type, &weight_fl, &bias_type, &bias_fl, &top_type,
                        &top_fl, &bottom, &top);
    EXPECT_EQ(bias, c.bias) << c.line;
    EXPECT_EQ(relu, c.relu) << c.line;
    EXPECT_EQ(weight_type, c.weight_type) << c.line;
    EXPECT_EQ(weight_fl, c.weight_fl) << c.line;
    EXPECT_EQ(bias_type, c.bias_type) << c.line;
    EXPECT_EQ(bias_fl, c.bias_fl) << c.line;
    EXPECT_EQ(top_type, c.top_type) << c.line;
    EXPECT_EQ(bottom, c.bottom) << c.line;
    EXPECT_EQ(top, c.top) << c.line;
    // An overflowing number does not stop the parse: in the last row the two names after it are
    // still read, and the flag is what tells the caller to reject the line.
    EXPECT_EQ(fields.overflowed(), c.overflowed) << c.line;
    // What an overflowing field holds is deliberately left open, so it is not compared.
    if (!c.overflowed) {
      EXPECT_EQ(top_fl, c.top_fl) << c.line;
    }
  }
}

// The three types are switched to 4, float, after their old values are saved in the declared ones.
// The top blob keeps the declared top type as its requested type, so the wanted output format is
// still known once the layer computes in float.
TEST(LineFieldsTest, ComputeInFloatKeepsTheDeclaredTypes) {
  int32_t weight_type = 2, bias_type = 1, top_type = 1;
  int32_t declared_weight = 0, declared_bias = 0, declared_top = 0;
  Blob top;
  ComputeInFloat(&weight_type, &bias_type, &top_type, &declared_weight, &declared_bias,
                 &declared_top, &top);
  EXPECT_EQ(declared_weight, 2);
  EXPECT_EQ(declared_bias, 1);
  EXPECT_EQ(declared_top, 1);
  EXPECT_EQ(weight_type, 4);
  EXPECT_EQ(bias_type, 4);
  EXPECT_EQ(top_type, 4);
  EXPECT_EQ(top.RequestedType(), 1);
}

}  // namespace
}  // namespace nexel
