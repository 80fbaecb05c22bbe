#include <gtest/gtest.h>

#include "common/link/wire_codec.h"
#include "testing/wire_samples.h"

namespace {

using cefshim::fakes::SampleWireMessage;

TEST(CefWireCodecTest, ProcessMessageRoundTripKeepsTypes) {
  CefRefPtr<CefProcessMessage> msg = SampleWireMessage();
  std::string bytes = cefshim::EncodeProcessMessage(msg);
  CefRefPtr<CefProcessMessage> back = cefshim::DecodeProcessMessage(bytes.data(), bytes.size());
  ASSERT_NE(nullptr, back.get());
  EXPECT_EQ("msg_sample", back->GetName().ToString());
  EXPECT_TRUE(back->IsReadOnly());
  CefRefPtr<CefListValue> args = back->GetArgumentList();
  EXPECT_TRUE(args->IsEqual(msg->GetArgumentList()));
  EXPECT_EQ(VTYPE_DOUBLE, args->GetType(3));  // 2.0 stays a double
  EXPECT_EQ(VTYPE_INT, args->GetDictionary(6)->GetType("n"));
  EXPECT_FALSE(args->SetInt(0, 1));  // received arguments are read-only
}

TEST(CefWireCodecTest, ValueRoundTripsEveryType) {
  CefRefPtr<CefListValue> args = SampleWireMessage()->GetArgumentList();
  for (size_t i = 0; i < args->GetSize(); ++i) {
    SCOPED_TRACE(i);
    CefRefPtr<CefValue> v = args->GetValue(i);
    std::string bytes = cefshim::EncodeValue(v);
    CefRefPtr<CefValue> back = cefshim::DecodeValue(bytes.data(), bytes.size());
    ASSERT_NE(nullptr, back.get());
    EXPECT_TRUE(v->IsEqual(back));
  }
}

TEST(CefWireCodecTest, RefusesMalformedInput) {
  std::string good = cefshim::EncodeProcessMessage(SampleWireMessage());
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string bad_type = cefshim::EncodeValue(CefValue::Create());
  bad_type[0] = 9;
  std::string bad_bool = "\x02\x02";
  std::string huge_count("\x08\xFF\xFF\xFF\x7F", 5);
  std::string deep;
  for (int i = 0; i < cefshim::kMaxWireDepth + 2; ++i)
    deep += std::string("\x08\x01\x00\x00\x00", 5);
  deep += "\x01";
  const Case cases[] = {
      {"empty", ""},
      {"truncated message", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"unknown type", bad_type},
      {"bool byte 2", bad_bool},
      {"count beyond data", huge_count},
      {"too deep", deep},
      {"string length beyond data", std::string("\x05\x10\x00\x00\x00"
                                                "ab",
                                                7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nullptr, cefshim::DecodeValue(c.bytes.data(), c.bytes.size()).get());
  }
  EXPECT_EQ(nullptr, cefshim::DecodeProcessMessage(good.data(), good.size() - 3).get());
  EXPECT_EQ(nullptr, cefshim::DecodeProcessMessage("", 0).get());
}

TEST(CefWireCodecTest, WriterAndReaderAgreeOnScalars) {
  std::string out;
  cefshim::WireWriter w(&out);
  w.PutU8(200);
  w.PutI32(-5);
  w.PutU64(0x0102030405060708ull);
  w.PutI64(-9);
  w.PutDouble(-0.5);
  w.PutString("text");
  cefshim::WireReader r(out.data(), out.size());
  uint8_t u8;
  int32_t i32;
  uint64_t u64;
  int64_t i64;
  double d;
  std::string s;
  ASSERT_TRUE(r.GetU8(&u8) && r.GetI32(&i32) && r.GetU64(&u64) && r.GetI64(&i64) &&
              r.GetDouble(&d) && r.GetString(&s));
  EXPECT_EQ(200, u8);
  EXPECT_EQ(-5, i32);
  EXPECT_EQ(0x0102030405060708ull, u64);
  EXPECT_EQ(-9, i64);
  EXPECT_EQ(-0.5, d);
  EXPECT_EQ("text", s);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.GetU8(&u8));
  EXPECT_FALSE(r.ok());
}

}  // namespace
