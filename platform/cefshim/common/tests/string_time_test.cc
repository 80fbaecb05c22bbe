/*
 * Checks CefString conversions between UTF-8, wide and ASCII text, and CefTime conversions between
 * calendar fields, time_t, fractional seconds and millisecond differences.
 */
#include <gtest/gtest.h>

#include <map>

#include "include/cef_base.h"

namespace {

TEST(CefStringTest, ConvertsBetweenUtf8AndWideText) {
  const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a, e-acute, CJK, emoji
  CefString s(utf8);
  // The UTF-8 form has 1 + 2 + 3 + 4 = 10 bytes for these four characters.
  EXPECT_EQ(4u, s.length());  // one wchar_t per code point
  EXPECT_EQ(utf8, s.ToString());
  std::string implicit = s;
  EXPECT_EQ(utf8, implicit);
  EXPECT_EQ(s, CefString(s.ToWString()));
  EXPECT_TRUE(CefString("x") == "x");
  EXPECT_TRUE(CefString() == std::string());
  EXPECT_EQ(L"\xFFFD", CefString("\xFF").ToWString());  // invalid UTF-8 is replaced
  CefString ascii;
  EXPECT_FALSE(ascii.FromASCII("\xC3\xA9"));
  EXPECT_TRUE(ascii.FromASCII("plain"));
  std::map<CefString, int> ordered{{"b", 2}, {"a", 1}};
  EXPECT_EQ("a", ordered.begin()->first.ToString());
}

TEST(CefTimeTest, ConvertsToAndFromSecondsSince1970) {
  struct Case {
    time_t t;
    int year, month, day_of_week, day, hour, minute, second;
  };
  // The second row is a leap day, 29 February 2020, a Saturday; day_of_week counts from Sunday as
  // 0.
  const Case cases[] = {
      {0, 1970, 1, 4, 1, 0, 0, 0},
      {1582979696, 2020, 2, 6, 29, 12, 34, 56},
      {4102444799, 2099, 12, 4, 31, 23, 59, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    CefTime t(c.t);
    EXPECT_EQ(c.year, t.year);
    EXPECT_EQ(c.month, t.month);
    EXPECT_EQ(c.day_of_week, t.day_of_week);
    EXPECT_EQ(c.day, t.day_of_month);
    EXPECT_EQ(c.hour, t.hour);
    EXPECT_EQ(c.minute, t.minute);
    EXPECT_EQ(c.second, t.second);
    EXPECT_EQ(c.t, t.GetTimeT());
  }
  CefTime ms;
  ms.SetDoubleT(1.25);
  EXPECT_EQ(250, ms.millisecond);
  EXPECT_DOUBLE_EQ(1.25, ms.GetDoubleT());
  // Starting from a filled time shows that the out-of-range call clears the old fields.
  CefTime far = ms;
  far.SetDoubleT(-1e300);  // further out than any script Date
  EXPECT_TRUE(far.IsEmpty());
  EXPECT_EQ(0, CefTime().GetTimeT());  // the empty time
  CefTime bad = ms;
  bad.month = 13;
  time_t out = 5;
  // Month 13 is refused with 0, the failure result.
  EXPECT_EQ(0, cef_time_to_timet(&bad, &out));
  // Delta is the argument minus the object: (11 - 10) s = 1000 ms.
  EXPECT_EQ(1000, CefTime(10).Delta(CefTime(11)));
}

}  // namespace
