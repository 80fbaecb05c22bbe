/*
 * Checks the value classes: what getters answer for other types, how lists grow, and when storage
 * is copied or shared. Containers are copied when they are set into another one, but reading one
 * back gives a view that edits the parent. The tests tell the two apart by changing one side and
 * reading the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "include/cef_values.h"

namespace {

TEST(CefValuesTest, GettersFollowTheEngineTypeRules) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(CefRefPtr<CefValue>);
    CefValueType type;
    bool as_bool;
    int as_int;
    double as_double;
    const char* as_string;
  };
  // Each row sets one type and then calls all the scalar getters. Only the int row gives a value
  // through a getter of another type: -7 reads as -7.0.
  const Case cases[] = {
      {"null", [](CefRefPtr<CefValue> v) { v->SetNull(); }, VTYPE_NULL, false, 0, 0.0, ""},
      {"true", [](CefRefPtr<CefValue> v) { v->SetBool(true); }, VTYPE_BOOL, true, 0, 0.0, ""},
      {"int", [](CefRefPtr<CefValue> v) { v->SetInt(-7); }, VTYPE_INT, false, -7, -7.0, ""},
      {"1.5", [](CefRefPtr<CefValue> v) { v->SetDouble(1.5); }, VTYPE_DOUBLE, false, 0, 1.5, ""},
      {"NaN stored as 0",
       [](CefRefPtr<CefValue> v) { v->SetDouble(std::numeric_limits<double>::quiet_NaN()); },
       VTYPE_DOUBLE, false, 0, 0.0, ""},
      {"string", [](CefRefPtr<CefValue> v) { v->SetString("12"); }, VTYPE_STRING, false, 0, 0.0,
       "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefValue> v = CefValue::Create();
    c.set(v);
    EXPECT_EQ(c.type, v->GetType());
    EXPECT_EQ(c.as_bool, v->GetBool());
    EXPECT_EQ(c.as_int, v->GetInt());
    EXPECT_EQ(c.as_double, v->GetDouble());
    EXPECT_EQ(c.as_string, v->GetString().ToString());
  }
}

TEST(CefValuesTest, ListPadsWithNullsAndAnswersDefaultsPastTheEnd) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Writing index 2 of an empty list makes three elements, with nulls at 0 and 1.
  EXPECT_TRUE(list->SetString(2, "x"));
  ASSERT_EQ(3u, list->GetSize());
  EXPECT_EQ(VTYPE_NULL, list->GetType(0));
  EXPECT_EQ(VTYPE_STRING, list->GetType(2));
  // VTYPE_INVALID means there is no element, unlike the VTYPE_NULL of a padded one.
  EXPECT_EQ(VTYPE_INVALID, list->GetType(3));
  EXPECT_EQ(0, list->GetInt(9));
  EXPECT_EQ(nullptr, list->GetValue(9).get());
  EXPECT_TRUE(list->SetSize(1));
  EXPECT_EQ(1u, list->GetSize());
}

TEST(CefValuesTest, ChildViewsEditTheContainerAndSetCopiesIn) {
  CefRefPtr<CefDictionaryValue> inner = CefDictionaryValue::Create();
  inner->SetInt("a", 1);
  CefRefPtr<CefDictionaryValue> outer = CefDictionaryValue::Create();
  outer->SetDictionary("inner", inner);
  inner->SetInt("a", 2);  // the container holds its own copy
  EXPECT_EQ(1, outer->GetDictionary("inner")->GetInt("a"));

  CefRefPtr<CefDictionaryValue> view = outer->GetDictionary("inner");
  EXPECT_TRUE(view->IsOwned());
  // This edit goes through the view alone; the next read finds it by way of the parent.
  view->SetString("b", "x");
  EXPECT_EQ("x", outer->GetDictionary("inner")->GetString("b").ToString());

  CefDictionaryValue::KeyList keys;
  outer->SetNull("0");
  outer->GetKeys(keys);
  ASSERT_EQ(2u, keys.size());
  // Keys come back in sorted order, not in the order they were set.
  EXPECT_EQ("0", keys[0].ToString());
  EXPECT_EQ("inner", keys[1].ToString());
}

// The copy is taken before the list grows, so [5] becomes [5,[5]]. A shared store would make the
// list contain itself.
TEST(CefValuesTest, SettingAContainerIntoItselfCopiesIt) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 5);
  EXPECT_TRUE(list->SetList(1, list));
  ASSERT_EQ(2u, list->GetSize());
  EXPECT_EQ(1u, list->GetList(1)->GetSize());
}

TEST(CefValuesTest, EqualityIsDeep) {
  CefRefPtr<CefListValue> a = CefListValue::Create();
  a->SetDouble(0, 2.0);
  CefRefPtr<CefListValue> b = a->Copy();
  EXPECT_TRUE(a->IsEqual(b));
  // Equal content in separate storage: IsEqual holds and IsSame does not.
  EXPECT_FALSE(a->IsSame(b));
  b->SetInt(0, 2);  // an int 2 is not the double 2.0
  EXPECT_FALSE(a->IsEqual(b));
}

TEST(CefValuesTest, BinaryCopiesOutWithOffsets) {
  const char bytes[] = "abcdef";
  CefRefPtr<CefBinaryValue> bin = CefBinaryValue::Create(bytes, 6);
  char buf[4] = {};
  // The arguments are buffer, buffer size and offset, so this reads three bytes from offset 3.
  EXPECT_EQ(3u, bin->GetData(buf, 3, 4 - 1));
  EXPECT_EQ(std::string("def"), std::string(buf, 3));
  // An offset equal to the size leaves nothing to read and gives 0.
  EXPECT_EQ(0u, bin->GetData(buf, 3, 6));
  EXPECT_EQ(nullptr, CefBinaryValue::Create(nullptr, 3).get());
}

}  // namespace
