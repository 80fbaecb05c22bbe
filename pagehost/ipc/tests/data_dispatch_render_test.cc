/*
 * Feeds hand-built reply texts to DataDispatchRender and encoded frames to DataHandleClientRender,
 * then checks what reaches the callbacks and sinks. The dispatcher and the sinks are single
 * objects shared by the whole process, so ids and pending entries carry over between tests and are
 * compared with values read during the test. Work posted from another thread shows up only after
 * the renderer's tasks have been run.
 */
#include "pagehost/ipc/data_dispatch_render.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/ipc/frame_codec.h"
#include "pagehost/ipc/data_handle_client_render.h"
#include "pagehost/ipc/extension_sinks.h"
#include "testing/renderer_fakes.h"

namespace {

// A handle of the caller's choosing, as the real-time wrapper passes its script handles.
class Tag : public CefBaseRefCounted {
 public:
  explicit Tag(std::string name) : name(std::move(name)) {}
  std::string name;
  IMPLEMENT_REFCOUNTING(Tag);
};

std::vector<std::string> g_calls;

// Both handles are cast without a check, so callers must pass non-null Tags. Handles a1 and a2
// with the text 1 and a newline are recorded as a1/a2:1 and that newline.
void Record(CefRefPtr<CefBaseRefCounted> first,
            CefRefPtr<CefBaseRefCounted> second,
            const std::string& text) {
  g_calls.push_back(static_cast<Tag*>(first.get())->name + "/" +
                    static_cast<Tag*>(second.get())->name + ":" + text);
}

// The msg is inserted as raw JSON, so a string must bring its own quotes. The extra text lands
// after callback_info has closed, at the top level, and has to begin with a comma, as in
// ,"error":7.
std::string ReplyText(const std::string& function,
                      int callback_id,
                      const std::string& msg_json,
                      const std::string& extra = "") {
  return R"({"function":")" + function + R"(","msg":)" + msg_json +
         R"(,"callback_info":{"callback_id":)" + std::to_string(callback_id) +
         R"(,"message_name":"msg_extension_call_method","browser_id":3})" + extra + "}";
}

class DataDispatchRenderTest : public testing::Test {
 protected:
  DataDispatchRenderTest() { g_calls.clear(); }
  int Add(const std::string& a, const std::string& b) {
    // The new Tags have no other owner: the references held by the entry keep them alive until its
    // answer has been handled.
    return dispatch_->AddCallback(&Record, new Tag(a), new Tag(b));
  }

  cefshim::fakes::ScopedRendererThread renderer_;
  ipc::DataDispatchRender* dispatch_ = ipc::DataDispatchRender::GetInstance();
};

TEST_F(DataDispatchRenderTest, EachReplyReachesItsOwnCallbackOnce) {
  const int first = Add("a1", "a2");
  const int second = Add("b1", "b2");
  // Only the distance between the ids is checked, because earlier tests may already have moved the
  // shared counter.
  EXPECT_EQ(second, first + 1);
  // Read after both additions, so the two answers must bring it down by exactly 2; entries left by
  // other tests do not matter.
  const size_t pending = dispatch_->PendingCallbacks();
  dispatch_->OnReply(ReplyText("OnMethodSucceed", second, R"({"ret":0})"));
  dispatch_->OnReply(ReplyText("OnMethodSucceed", first, "1"));
  dispatch_->OnReply(ReplyText("OnMethodSucceed", second, R"({"ret":1})"));  // consumed
  EXPECT_EQ(g_calls, (std::vector<std::string>{"b1/b2:{\n\t\"ret\" : 0\n}\n", "a1/a2:1\n"}));
  EXPECT_EQ(dispatch_->PendingCallbacks(), pending - 2);
}

TEST_F(DataDispatchRenderTest, AnErrorPassesItsMsgLikeASuccess) {
  const int id = Add("x", "y");
  // Without "error" it is dropped and the callback stays.
  dispatch_->OnReply(ReplyText("OnMethodError", id, R"("abc")"));
  EXPECT_TRUE(g_calls.empty());
  // The code 7 makes the reply acceptable but does not reach the callback, which gets the msg
  // alone.
  dispatch_->OnReply(ReplyText("OnMethodError", id, R"("abc")", R"(,"error":7)"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"x/y:\"abc\"\n"}));
}

TEST_F(DataDispatchRenderTest, MalformedRepliesAreDropped) {
  const int id = Add("x", "y");
  // In order: not JSON, an array at the root, a function that is not a string, an unknown
  // function, no msg, a null msg, a callback id given as a string, and no message_name. From the
  // fourth on they name the waiting entry, so accepting one would show up as a call.
  const std::string cases[] = {
      "not json",
      "[1,2]",
      R"({"function":7,"msg":1})",
      ReplyText("OnSomethingElse", id, "1"),
      R"({"function":"OnMethodSucceed","callback_info":{"callback_id":)" + std::to_string(id) +
          R"(,"message_name":"m","browser_id":1}})",
      ReplyText("OnMethodSucceed", id, "null"),
      R"({"function":"OnMethodSucceed","msg":1,"callback_info":{"callback_id":")" +
          std::to_string(id) + R"(","message_name":"m","browser_id":1}})",
      R"({"function":"OnMethodSucceed","msg":1,"callback_info":{"callback_id":)" +
          std::to_string(id) + R"(,"browser_id":1}})",
  };
  for (const std::string& text : cases)
    dispatch_->OnReply(text);
  EXPECT_TRUE(g_calls.empty());
  // The same id still works, so none of the malformed replies used up the entry.
  dispatch_->OnReply(ReplyText("OnMethodSucceed", id, "2"));
  EXPECT_EQ(g_calls.size(), 1u);
}

// The decoder: replies and events move to the renderer thread; frames are checked against
// the payload plane by plane; anything whose lengths do not fit is dropped.
class DataHandleClientRenderTest : public DataDispatchRenderTest {
 protected:
  DataHandleClientRenderTest() {
    ipc::ExtensionSinks* sinks = ipc::ExtensionSinks::GetInstance();
    sinks->SetEventSink("vela", [this](const std::string& name, const std::string& data) {
      events_.push_back(name + ":" + data);
    });
    sinks->SetFrameSink([this](const ipc::VideoFrameArgs& frame) {
      // The first byte of V is recorded because V is the last of the three planes: a wrong offset
      // would show as another plane's value.
      frames_.push_back(frame.name + ":" + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height) + ":" + std::to_string(frame.v[0]));
    });
  }
  // The sinks capture this fixture, while ExtensionSinks lives on after it; left registered, they
  // would write into a destroyed object.
  ~DataHandleClientRenderTest() override {
    ipc::ExtensionSinks::GetInstance()->SetEventSink("vela", nullptr);
    ipc::ExtensionSinks::GetInstance()->SetFrameSink(nullptr);
  }
  // Hands the frame's payload (the bytes after its length) to the decoder, cut to |keep|.
  void Receive(const ipc::PacketBlock& frame, size_t keep = SIZE_MAX) {
    // The first 4 bytes are the frame's length, which HandleData does not expect. The default
    // limit keeps the whole payload, and a smaller one imitates a frame cut short.
    size_t size = std::min(frame.size() - 4, keep);
    handle_.HandleData(reinterpret_cast<const char*>(frame.data() + 4), static_cast<int>(size));
  }
  // Runs |fn| on a thread of its own, as the channel's receive thread would.
  static void OnReceiveThread(const std::function<void()>& fn) { std::thread(fn).join(); }

  ipc::DataHandleClientRender handle_;
  std::vector<std::string> events_;
  std::vector<std::string> frames_;
};

TEST_F(DataHandleClientRenderTest, RepliesAndEventsRunOnTheRendererThread) {
  const int id = Add("r", "s");
  OnReceiveThread([&] {
    Receive(ipc::EncodeMethodReplyFrame(ReplyText("OnMethodSucceed", id, "5")));
    Receive(ipc::EncodeEventFrame("vela", "onJoin", 6, "{}", 2));
    Receive(ipc::EncodeEventFrame("AI", "onHand", 6, "{}", 2));  // nobody registered
  });
  // The receiving thread has finished, yet nothing has run. A direct call from that thread would
  // already have left an entry here.
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(events_.empty());
  renderer_.RunUntilIdle();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r/s:5\n"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"onJoin:{}"}));
}

TEST_F(DataHandleClientRenderTest, FramesOutsideTheirPayloadAreDropped) {
  ipc::VideoFrameHeader header;
  header.width = 64;
  header.height = 36;
  header.y_stride = 64;
  header.u_stride = header.v_stride = 32;
  // Y takes 64 * 36 = 2304 bytes, and U and V take 32 * 18 = 576 each. The distinct fill values 1,
  // 2 and 3 tell the planes apart, so the good frame is recorded with a 3.
  std::vector<uint8_t> y(64 * 36, 1), u(32 * 18, 2), v(32 * 18, 3);
  ipc::PacketBlock good = ipc::EncodeVideoFrame("user-1", header, y.data(), u.data(), v.data());
  ipc::VideoFrameHeader wide_v = header;
  wide_v.v_stride = 64;  // V read by its own stride runs past the bytes sized by U's
  // A stride of 64 over 18 rows spans 1152 bytes, twice the 576 that V has.
  ipc::PacketBlock bad_v = ipc::EncodeVideoFrame("user-1", wide_v, y.data(), u.data(), v.data());
  ipc::VideoFrameHeader empty = header;
  empty.width = 0;
  ipc::PacketBlock no_picture =
      ipc::EncodeVideoFrame("user-1", empty, y.data(), u.data(), v.data());
  OnReceiveThread([&] {
    Receive(good);
    Receive(bad_v);
    Receive(no_picture);
    Receive(good, good.size() - 4 - 1);  // one byte short
    // Cut to 12 and 6 bytes, the event and the reply no longer hold the lengths they announce.
    Receive(ipc::EncodeEventFrame("vela", "onJoin", 6, "{}", 2), 12);
    Receive(ipc::EncodeMethodReplyFrame("{}"), 6);
  });
  renderer_.RunUntilIdle();
  EXPECT_EQ(frames_, (std::vector<std::string>{"user-1:64x36:3"}));
  EXPECT_TRUE(events_.empty());
  // Five of the six payloads are rejected but three are counted: OnVideoFrame returns nothing, so
  // a frame it turns down is not reported back to the base.
  EXPECT_EQ(handle_.dropped(), 3u);
}

}  // namespace
