/*
 * Feeds binary payloads, hand-made or built by the frame codec, to the browser's decoder and
 * checks what the fake browsers' main frames were sent, or what a test's frame sink received.
 * Events, replies and frames thus pass through the decoder and the dispatcher together. The last
 * two tests stand apart: they check the text of a method call request, above all when its
 * arguments travel as JSON and when as a plain string.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/json_depth.h"
#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "ceflib/common/browser/ipc/data_dispatch_browser.h"
#include "ceflib/common/browser/ipc/data_handle_client_browser.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "platform/cefshim/testing/fake_browser.h"
#include "platform/cefshim/testing/fake_threads.h"
#include "tests/support/nested_json.h"

namespace {

using cefshim::fakes::FakeBrowser;
using ipc::DataDispatchBrowser;

std::string Bytes(const ipc::PacketBlock& frame) {
  // The payload follows the frame's 4-byte length.
  return std::string(reinterpret_cast<const char*>(frame.data()) + 4, frame.size() - 4);
}

std::string Int32(int32_t value) {
  // Sized to 4 first so that memcpy has room; the bytes are in the machine's own order.
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  return bytes;
}

// Registers browsers with ids 1 to 3 for each test and takes them out afterwards. The dispatcher
// is shared by the whole process, so one left behind would still be sent the events of later
// tests.
class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int id = 1; id <= 3; ++id) {
      browsers_.push_back(new FakeBrowser(id, nullptr, false));
      DataDispatchBrowser::GetInstance()->AddBrowser(browsers_.back());
    }
  }
  void TearDown() override {
    for (auto& browser : browsers_)
      DataDispatchBrowser::GetInstance()->RemoveBrowser(browser);
    // A test's sink may refer to that test's locals, which are gone by now, so it must not stay
    // set.
    DataDispatchBrowser::GetInstance()->SetFrameSink(nullptr);
  }
  void Handle(const std::string& payload) {
    handle_.HandleData(payload.data(), static_cast<int>(payload.size()));
    // A reply may only have been posted to the IO thread when HandleData returns, so the queued
    // tasks are run before a test looks at the results.
    threads_.RunUntilIdle();
  }
  // |index| is the position in browsers_, one less than the browser's id: Sent(1) holds the
  // messages of browser 2.
  const std::vector<cefshim::fakes::FakeFrame::SentMessage>& Sent(int index) {
    return browsers_[index]->main_frame()->sent_messages();
  }

  cefshim::fakes::FakeThreads threads_;
  ipc::DataHandleClientBrowser handle_;
  std::vector<CefRefPtr<FakeBrowser>> browsers_;
};

TEST_F(DispatchTest, TheInterfaceReachesTheBrowsersDispatcher) {
  ipc::DataDispatch* dispatch = DataDispatchBrowser::GetInstance();
  // The browser process keeps no reply callbacks.
  EXPECT_EQ(dispatch->AddCallback(7, browsers_[0], nullptr), 0);
  // DataDispatchBrowser does not override AddCallback, so this call and the one above run the same
  // base version.
  ipc::DataDispatch plain;
  EXPECT_EQ(plain.AddCallback(7, nullptr, nullptr), 0);
  // A browser added through the interface hears events; once removed it hears no more.
  CefRefPtr<FakeBrowser> extra = new FakeBrowser(9, nullptr, false);
  dispatch->AddBrowser(extra);
  // Kind 3, then the lengths of id, name and data, then the texts without separators: 4 for
  // "vela", 20 for "OnJoinChannelSuccess" and 0 for the empty data, 40 bytes in all.
  const std::string payload =
      Int32(3) + Int32(4) + Int32(20) + Int32(0) + "vela" + "OnJoinChannelSuccess";
  Handle(payload);
  EXPECT_EQ(extra->main_frame()->sent_messages().size(), 1u);
  dispatch->RemoveBrowser(extra);
  Handle(payload);
  EXPECT_EQ(extra->main_frame()->sent_messages().size(), 1u);
}

TEST_F(DispatchTest, EventGoesToEveryBrowser) {
  std::string payload =
      Int32(3) + Int32(4) + Int32(20) + Int32(0) + "vela" + "OnJoinChannelSuccess";
  Handle(payload);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Sent(i).size(), 1u);
    CefRefPtr<CefListValue> args = Sent(i)[0].message->GetArgumentList();
    EXPECT_EQ(Sent(i)[0].message->GetName().ToString(), "msg_extension_event_data");
    EXPECT_EQ(args->GetString(0).ToString(), "vela");
    EXPECT_EQ(args->GetString(1).ToString(), "OnJoinChannelSuccess");
    EXPECT_EQ(args->GetString(2).ToString(), "");
  }
}

// Sends each reply the whole way through encoding, decoding and dispatch. A reply for browser_id 2
// is expected at index 1. The cases with -1 stop at different points: two have a missing or
// wrongly typed field, while the last is well formed but names id 9, which no registered browser
// has.
TEST_F(DispatchTest, RepliesReachTheirBrowserOnly) {
  const struct {
    const char* label;
    const char* reply;
    int browser_index;  // -1: dropped
    int error;
  } cases[] = {
      {"succeed to browser 2",
       R"({"function":"OnMethodSucceed","msg":"ok","callback_info":{"callback_id":7,
           "message_name":"msg_extension_call_method","browser_id":2}})",
       1, 0},
      {"error with its code",
       R"({"function":"OnMethodError","msg":"bad","error":5,"callback_info":{"callback_id":7,
           "message_name":"msg_extension_call_method","browser_id":3}})",
       2, 5},
      {"error without msg",
       R"({"function":"OnMethodError","error":5,"callback_info":{"callback_id":7,
           "message_name":"m","browser_id":2}})",
       -1, 0},
      {"browser id as a string",
       R"({"function":"OnMethodSucceed","msg":1,"callback_info":{"callback_id":7,
           "message_name":"m","browser_id":"2"}})",
       -1, 0},
      {"closed browser",
       R"({"function":"OnMethodSucceed","msg":1,"callback_info":{"callback_id":7,
           "message_name":"m","browser_id":9}})",
       -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The browsers live through all cases, so without this the counts below would add up from case
    // to case.
    for (auto& browser : browsers_)
      browser->main_frame()->ClearRecords();
    Handle(Bytes(ipc::EncodeMethodReplyFrame(c.reply)));
    // Looks at all three browsers, so a reply sent to the wrong one, or to several, fails as well
    // as a lost one.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Sent(i).size(), i == c.browser_index ? 1u : 0u) << i;
    if (c.browser_index < 0)
      continue;
    ASSERT_EQ(Sent(c.browser_index).size(), 1u);
    CefRefPtr<CefListValue> args = Sent(c.browser_index)[0].message->GetArgumentList();
    EXPECT_EQ(Sent(c.browser_index)[0].message->GetName().ToString(), "msg_extension_call_method");
    EXPECT_EQ(args->GetInt(0), 7);
    EXPECT_EQ(args->GetInt(1), c.error);
  }
  // The success text is the message as styled JSON.
  browsers_[1]->main_frame()->ClearRecords();
  Handle(Bytes(ipc::EncodeMethodReplyFrame(cases[0].reply)));
  ASSERT_EQ(Sent(1).size(), 1u);
  EXPECT_EQ(Sent(1)[0].message->GetArgumentList()->GetString(2).ToString(), "\"ok\"\n");
}

// The second payload claims an id of 400 bytes where 4 remain, the third a text of 100 where 2
// remain; reading by those lengths would run past the end of the payload.
TEST_F(DispatchTest, OtherKindsAndBadLengthsAreDropped) {
  const std::string cases[] = {
      Int32(2) + "anything",
      Int32(3) + Int32(400) + Int32(20) + Int32(0) + "vela",  // id longer than the payload
      Int32(4) + Int32(100) + "{}",                           // reply text too long
  };
  for (const std::string& payload : cases)
    Handle(payload);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Sent(i).empty());
  // Two for three payloads: lengths that do not fit are counted, while the payload of kind 2 is
  // passed over without raising the count.
  EXPECT_EQ(handle_.dropped(), 2u);
}

TEST_F(DispatchTest, FrameReachesTheSinkWithItsPlanes) {
  struct Seen {
    ipc::VideoFrameArgs args;
    int count = 0;
  } seen;
  DataDispatchBrowser::GetInstance()->SetFrameSink([&](const ipc::VideoFrameArgs& f) {
    seen.args = f;
    ++seen.count;
  });
  ipc::VideoFrameHeader header;
  header.y_stride = 640;
  header.u_stride = header.v_stride = 320;
  header.width = 640;
  header.height = 360;
  header.render_time = 77;
  // The planes are null, yet their space is still laid out, so sizes and offsets can be checked
  // without picture data.
  std::string payload = Bytes(ipc::EncodeVideoFrame("abc", header, nullptr, nullptr, nullptr));
  // Y takes 640 * 360 = 230400 bytes, U and V 320 * 180 = 57600 each, together 345600. The other
  // 43 are the 3 of the name and 40 of fixed fields.
  ASSERT_EQ(payload.size(), 345643u);
  Handle(payload);
  ASSERT_EQ(seen.count, 1);
  EXPECT_EQ(seen.args.name, "abc");
  // U starts right behind Y, at 230400, and V behind U, at 230400 + 57600 = 288000.
  EXPECT_EQ(seen.args.u - seen.args.y, 230400);
  EXPECT_EQ(seen.args.v - seen.args.y, 288000);
  EXPECT_EQ(seen.args.render_time, 77);

  // A V stride wider than the rows the payload carries for V is dropped, as is a frame
  // without a height.
  ipc::VideoFrameHeader wide = header;
  // V would now need 640 * 180 = 115200 bytes, twice what U takes.
  wide.v_stride = 640;
  ipc::VideoFrameHeader flat = header;
  // The dispatcher itself also refuses a height below 1, before it picks a sink.
  flat.height = 0;
  for (const ipc::VideoFrameHeader& h : {wide, flat})
    Handle(Bytes(ipc::EncodeVideoFrame("abc", h, nullptr, nullptr, nullptr)));
  EXPECT_EQ(seen.count, 1);
}

TEST(CallMethodRequestTest, ArgsAsJsonOrText) {
  ipc::CallbackInfo info{7, "msg_extension_call_method", 2};
  const struct {
    const char* args;
    Json::Value expected;
  } cases[] = {{"{\"a\":1}", Json::Value()}, {"abc", Json::Value("abc")}};
  // A null |expected| marks the arguments that parse as JSON and arrive as an object; "abc" does
  // not parse and arrives as a string value.
  for (const auto& c : cases) {
    std::string text = ipc::BuildCallMethodRequest("vela", "join", c.args, info);
    EXPECT_EQ(text.back(), '\n');
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(text, root));
    EXPECT_EQ(root["function"].asString(), "CallMethod");
    EXPECT_EQ(root["param"]["method_len"].asInt(), 4);
    // Counts the text as the page gave it, not as it is written into the request: 7 for the
    // object, 3 for "abc".
    EXPECT_EQ(root["param"]["args_len"].asInt(), int(std::strlen(c.args)));
    if (c.expected.isNull())
      EXPECT_EQ(root["param"]["args"]["a"].asInt(), 1);
    else
      EXPECT_EQ(root["param"]["args"], c.expected);
    EXPECT_EQ(root["callback_info"]["callback_id"].asInt(), 7);
    EXPECT_EQ(root["callback_info"]["browser_id"].asInt(), 2);
  }
}

// A page's argument text nested so deep that the request would pass the depth bound of the
// exchanged documents (the extension program refuses such a request, and the parser throws
// far past it) is relayed as text; the request itself always stays within the bound.
TEST(CallMethodRequestTest, DeeplyNestedArgsTravelAsText) {
  ipc::CallbackInfo info{7, "msg_extension_call_method", 2};
  const size_t bound = static_cast<size_t>(plat::kMaxJsonNesting);
  // The request puts two levels around the arguments, its root object and "param". At bound - 1
  // the total would be bound + 1, so this is the shallowest depth that has to travel as text.
  for (size_t depth : {bound - 1, bound, size_t{1001}, size_t{5000}, size_t{100000}}) {
    // Only the first shape is valid JSON. The second never closes its brackets, and the third
    // closes an array where a value is due, so broken text of great depth must be relayed without
    // a throw too.
    for (const std::string& args :
         {testsupport::NestedArrays(depth), std::string(depth, '['),
          std::string(depth, '[') + "{\"a\":" + std::string(depth, ']')}) {
      std::string text;
      EXPECT_NO_THROW(text = ipc::BuildCallMethodRequest("vela", "join", args, info)) << depth;
      EXPECT_TRUE(plat::JsonNestingWithin(text)) << depth;
      Json::Value root;
      Json::CharReaderBuilder builder;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) << depth;
      // The page's text has to come back unchanged, character for character, inside the string.
      EXPECT_EQ(root["param"]["args"], Json::Value(args)) << depth;
      EXPECT_EQ(root["param"]["args_len"].asInt(), static_cast<int>(args.size()));
      EXPECT_EQ(root["callback_info"]["callback_id"].asInt(), 7);
    }
  }
  // Up to the deepest the request can carry, the arguments travel as JSON.
  for (size_t depth : {size_t{50}, bound - 2}) {
    const std::string text =
        ipc::BuildCallMethodRequest("vela", "join", testsupport::NestedArrays(depth), info);
    EXPECT_TRUE(plat::JsonNestingWithin(text)) << depth;
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(text, root)) << depth;
    EXPECT_TRUE(root["param"]["args"].isArray()) << depth;
  }
}

}  // namespace
