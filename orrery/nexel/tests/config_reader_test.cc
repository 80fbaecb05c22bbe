#include "orrery/nexel/config_reader.h"

#include <gtest/gtest.h>

namespace nexel {
namespace {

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
  EXPECT_EQ(reader.ReadLine(), std::string(256, 'x'));
  EXPECT_EQ(reader.ReadLine(), std::string(44, 'x') + "\n");
  EXPECT_EQ(reader.ReadLine(), "next\n");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.consumed(), text.size());
}

}  // namespace
}  // namespace nexel
