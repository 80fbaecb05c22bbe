// The real-time extension's engine events (their JSON, the join state they change) and
// its frame path (local and remote frames, the AI extension's effect pass and hand
// detection), with a loopback engine in the test process.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/rtc/tests/vela_extension_test_support.h"
#include "velartc/vela_loopback.h"

namespace velaext_test {
namespace {

using EventsTest = VelaExtensionTest;

// Events enter through the loopback engine as JSON, reach the wrapper as typed handler calls and
// leave as JSON again, so both conversions are exercised.
TEST_F(EventsTest, InjectedEventsBecomeStyledJson) {
  Configure("u", 1);
  velartc::IVelaRtcEngine* engine = vela_->engine();
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnJoinChannelSuccess",
                                     R"({"channel": "c", "uid": "u", "elapsed": 5})"),
            0);
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnConnectionLost", "{}"), 0);
  ASSERT_EQ(VelaLoopback_InjectEvent(engine, "OnRemoteAudioStats",
                                     R"({"uid": "t", "audioLossRate": 0.1, "e2eDelay": -1})"),
            0);
  // Events must not be read before the engine has delivered what was injected, hence the wait for
  // it to go idle.
  ASSERT_EQ(VelaLoopback_WaitIdle(engine, 10000), 0);

  std::vector<SeenEvent> joined = host_.Events("OnJoinChannelSuccess");
  ASSERT_EQ(joined.size(), 1u);
  // The keys come out sorted, with "elapsed" before "uid", although they were injected in another
  // order.
  EXPECT_EQ(joined[0].data,
            "{\n\t\"channel\" : \"c\",\n\t\"elapsed\" : 5,\n\t\"uid\" : \"u\"\n}\n");
  EXPECT_EQ(vela_->join_state(), 2);
  // The two spaces after the event name are part of the report text.
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::OnJoinChannelSuccess  channel=c uid=u"));

  std::vector<SeenEvent> lost = host_.Events("OnConnectionLost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].data, "null\n");

  std::vector<SeenEvent> stats = host_.Events("OnRemoteAudioStats");
  ASSERT_EQ(stats.size(), 1u);
  // The rate is held as a 32-bit float. 0.1 has no exact float, and widening the nearest one to
  // double prints these digits.
  EXPECT_EQ(Member(stats[0].data, "audioLossRate"), "0.10000000149011612");
  EXPECT_EQ(Member(stats[0].data, "e2eDelay"), "-1");
}

// Calls the handlers without an engine, which allows arguments such as null pointers and
// unterminated data to be passed directly.
TEST_F(EventsTest, HandlersCalledDirectly) {
  vela_->OnUserJoined(nullptr, 3);
  // The count says 2 but there is no array; the list must come out empty and the null pointer must
  // not be followed.
  vela_->OnAudioVolumeIndication(nullptr, 2, 9);
  vela_->OnLeaveChannel(velartc::RtcStats{});
  std::vector<SeenEvent> joined = host_.Events("OnUserJoined");
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(Member(joined[0].data, "uid"), "\"\"");
  EXPECT_EQ(Member(host_.Events("OnAudioVolumeIndication")[0].data, "speakers"), "[]");
  EXPECT_EQ(Member(host_.Events("OnLeaveChannel")[0].data, "cpuTotalUsage"), "0.0");

  // The reserved handlers and the hand detection result send nothing to the host, so the event
  // count must not move.
  const size_t before = host_.Events().size();
  vela_->OnReserved11(1, 2);
  vela_->OnReserved82();
  vela_->OnReserved83(1, 2, 3);
  vela_->OnReserved84(1, 2);
  vela_->OnReserved85(1, 2, 3);
  velartc::HandBoxResult hands{};
  vela_->OnHandDetectResult(&hands);
  EXPECT_EQ(host_.Events().size(), before);

  const struct {
    const char* name;
    const char* member;
    const char* value;
  } stream_cases[] = {{"hello world", "data", "\"hello\""}, {"hello world", "length", "5"}};
  vela_->OnStreamMessage("t", 1, "hello world", 5);
  // Data without a terminating zero is read up to its length only.
  const char unterminated[3] = {'a', 'b', 'c'};
  vela_->OnStreamMessage("t", 1, unterminated, 3);
  // The text ends at the length or at the first zero byte, whichever comes first: 8 bytes are
  // passed here and only "hi" is sent.
  vela_->OnStreamMessage("t", 1, "hi\0there", 8);
  std::vector<SeenEvent> messages = host_.Events("OnStreamMessage");
  ASSERT_EQ(messages.size(), 3u);
  for (const auto& c : stream_cases)
    EXPECT_EQ(Member(messages[0].data, c.member), c.value);
  EXPECT_EQ(Member(messages[1].data, "data"), "\"abc\"");
  EXPECT_EQ(Member(messages[2].data, "data"), "\"hi\"");

  vela_->uniformFetchEffectListCallback("p", true, "[1]", 12);
  vela_->GetEffectListPathsCallback("p", "{}", 13);
  vela_->FetchResourceCallback("p", "e1", 0.5, 2, 14);
  // at() throws when the event is missing, so the test fails there without reading past the end of
  // the list.
  SeenEvent list = host_.Events("uniformFetchEffectListCallback").at(0);
  EXPECT_EQ(Member(list.data, "success"), "true");
  EXPECT_EQ(Member(list.data, "result"), "\"[1]\"");
  EXPECT_EQ(Member(list.data, "callback_id"), "12");
  EXPECT_EQ(Member(host_.Events("GetEffectListPathsCallback").at(0).data, "callback_id"), "13");
  SeenEvent fetch = host_.Events("FetchResourceCallback").at(0);
  EXPECT_EQ(Member(fetch.data, "id"), "\"e1\"");
  EXPECT_EQ(Member(fetch.data, "progress"), "0.5");
  EXPECT_EQ(Member(fetch.data, "status"), "2");

  // Without a notifier the event is reported and dropped.
  VelaWrapperExtension unhosted;
  unhosted.OnConnectionLost();
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::OnConnectionLost "));
}

// Counts the AI extension's calls and marks the frames its effect pass saw.
class RecordingDelegate : public VelaWrapperExtension::Delegate {
 public:
  void ApplyEffect(velartc::VideoFrame* frame) override {
    ++effects;
    // One changed byte is enough, because the host's record of a frame keeps its first Y byte.
    // 0xEE differs from every first byte the tests put in.
    frame->yBuffer[0] = kMark;
  }
  void DetectHand(velartc::VideoFrame*) override { ++detections; }
  static constexpr uint8_t kMark = 0xEE;
  // Atomic because frames may be handled on an engine thread while the test thread reads the
  // counts.
  std::atomic<int> effects{0};
  std::atomic<int> detections{0};
};

// A grey 320x240 I420 frame whose first Y byte is |first|.
struct TestFrame {
  // I420 keeps colour at half the width and height: 320 * 240 = 76800 Y bytes, and 160 * 120 =
  // 19200 bytes each for U and V.
  explicit TestFrame(uint8_t first) : y(320 * 240, 0x40), u(160 * 120, 0x80), v(160 * 120, 0x80) {
    y[0] = first;
    frame.type = 0;
    frame.width = 320;
    frame.height = 240;
    frame.yStride = 320;
    frame.uStride = frame.vStride = 160;
    // The frame points into this object's own vectors, so the object must outlive every use of the
    // frame, and a copy's frame would still point at the original's data.
    frame.yBuffer = y.data();
    frame.uBuffer = u.data();
    frame.vBuffer = v.data();
  }
  std::vector<uint8_t> y, u, v;
  velartc::VideoFrame frame{};
};

class FramesTest : public VelaExtensionTest {
 protected:
  // The detection interval is made long enough that the second local frame falls inside it even on
  // a slow machine.
  FramesTest() : VelaExtensionTest(R"("gestureDetectTime": 60000)") {}
  int FramesOf(const std::string& uid) {
    int count = 0;
    for (const SeenFrame& f : host_.Frames())
      count += f.uid == uid;
    return count;
  }
};

// Two engines share a channel: the wrapper's as "student" and a bare peer as "teacher". The first
// Y byte of each delivered frame tells whether the effect pass touched it.
TEST_F(FramesTest, LocalFramesPassTheEffectRemoteFramesDoNot) {
  VELA_SKIP_WITHOUT_SHM(1);
  RecordingDelegate delegate;
  vela_->SetDelegate(&delegate);
  Configure("student", 1);
  ASSERT_EQ(vela_->enableVideo(), 0);
  ASSERT_EQ(vela_->enableLocalVideo(false), 0);  // only the frames this test pushes
  ASSERT_EQ(vela_->joinChannel(), 0);

  velatest::Recorder peer_events;
  velartc::IVelaRtcEngine* peer = CreateVelaRtcEngine("peer", &peer_events);
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(peer->configureEngine("", "c", "teacher", "", 0, 1), 0);
  ASSERT_EQ(peer->enableVideo(), 0);
  ASSERT_EQ(peer->enableLocalVideo(false), 0);
  ASSERT_EQ(peer->joinChannel(""), 0);
  // The peer's frame is pushed only after the wrapper has seen the peer join, so that it is not
  // sent before there is a receiver.
  ASSERT_TRUE(host_.WaitFor([&] { return !host_.Events("OnUserJoined").empty(); }, 10000));

  TestFrame local(0x11);
  ASSERT_EQ(VelaLoopback_PushLocalFrame(vela_->engine(), &local.frame), 0);
  ASSERT_EQ(VelaLoopback_PushLocalFrame(vela_->engine(), &local.frame), 0);
  TestFrame remote(0x22);
  ASSERT_EQ(VelaLoopback_PushLocalFrame(peer, &remote.frame), 0);
  // Local frames must number exactly two, one per push; for the remote side one arrival is enough.
  ASSERT_TRUE(
      host_.WaitFor([&] { return FramesOf("student") == 2 && FramesOf("teacher") >= 1; }, 10000));
  DestroyVelaRtcEngine(peer);

  for (const SeenFrame& f : host_.Frames()) {
    ASSERT_TRUE(f.uid == "student" || f.uid == "teacher") << f.uid;
    // A student frame goes in as 0x11 and comes out as 0xEE. The teacher's 0x22 must arrive
    // unchanged.
    EXPECT_EQ(f.first_y, f.uid == "student" ? RecordingDelegate::kMark : 0x22) << f.uid;
  }
  EXPECT_EQ(delegate.effects, 2);
  // The first local frame runs hand detection; the next comes within the interval.
  EXPECT_EQ(delegate.detections, 1);
  EXPECT_TRUE(reports_.Has("VelaWrapperExtension::OnVideoFrame sdk_extension1 teacher"));
  // The delegate is a local that dies before the wrapper does. Stopping first ends the use of it,
  // and clearing the pointer then leaves nothing dangling.
  vela_->stopRtc();
  vela_->SetDelegate(nullptr);
}

TEST_F(FramesTest, FixedObserverAnswers) {
  EXPECT_EQ(vela_->GetMaxSEIdataSize(), -1);
  EXPECT_FALSE(vela_->OnReadySendSEIdata(nullptr));
  EXPECT_FALSE(vela_->IsFrameWanted("u", 0));
  // Without a delegate a frame still goes out, under the configured uid.
  vela_->configureEngine("t", "c", "student");
  TestFrame local(0x33);
  // An empty uid marks the local user's frame, which goes out as "student". With no delegate set,
  // its first byte stays 0x33.
  EXPECT_TRUE(vela_->OnVideoFrame("", &local.frame));
  ASSERT_EQ(host_.Frames().size(), 1u);
  EXPECT_EQ(host_.Frames()[0].uid, "student");
  EXPECT_EQ(host_.Frames()[0].first_y, 0x33);
}

}  // namespace
}  // namespace velaext_test
