// The live-class object's video frames on the renderer fakes: local and remote frames to
// their listeners with their planes, one cache per remote user, one pending task per burst,
// the AI object's hook and detection on local frames, local frames kept only while wanted,
// and the channel's notices passed on to the AI object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ai/tests/ai_test_support.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/tests/fake_page_values.h"
#include "tests/support/temp_dir.h"

namespace {

// A 64 x 48 I420 frame whose bytes are all |fill|, with |pad| bytes after each row.
struct Picture {
  Picture(uint8_t fill, int pad = 0, int64_t render_ms = 5) {
    const int w = 64, h = 48;
    y.assign(static_cast<size_t>(w + pad) * h, fill);
    u.assign(static_cast<size_t>(w / 2 + pad) * h / 2, fill);
    v.assign(static_cast<size_t>(w / 2 + pad) * h / 2, fill);
    frame = velartc::VideoFrame{0,        w,        h,        w + pad, w / 2 + pad, w / 2 + pad,
                                y.data(), u.data(), v.data(), 90,      render_ms};
  }
  std::vector<uint8_t> y, u, v;
  velartc::VideoFrame frame;
};

uint8_t FirstByte(const CefRefPtr<CefV8Value>& buffer) {
  return *static_cast<const uint8_t*>(buffer->GetArrayBufferData());
}

class VelaBridgeFramesTest : public testing::Test {
 protected:
  VelaBridgeFramesTest() {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    ai_object_ = CefV8Value::CreateObject(nullptr, nullptr);
    ai_ = static_cast<AIBridge*>(MakeAIBridge(page_.context(), page_.browser(), ai_object_).get());
    auto wrapper = std::make_unique<RecordingAIWrapper>(&calls_);
    ai_wrapper_ = wrapper.get();
    ai_->ReplaceWrapper(std::move(wrapper));
    bridge_ = static_cast<VelaBridge*>(
        MakeVelaBridge(page_.context(), page_.browser(), object_, ai_.get()).get());
  }
  ~VelaBridgeFramesTest() override {
    bridge_->Release();
    ai_->Release();
    bridge_ = nullptr;
    ai_ = nullptr;
    thread_.RunUntilIdle();
  }
  void Listen(CefRefPtr<CefV8Value> object, const std::string& event, int64_t id) {
    page_.CallFromPage(object->GetValue("addListener"), {Str(event), page_.MakePageFunction(id)});
  }
  void Deliver(const char* uid, velartc::VideoFrame* frame) {
    std::thread([&] { bridge_->OnVideoFrame(uid, frame); }).join();
  }
  std::vector<cefshim::PageInvocation> Heard(int64_t id) {
    return page_.invocations().InvocationsOf(id);
  }

  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<CefV8Value> object_;
  CefRefPtr<CefV8Value> ai_object_;
  CefRefPtr<AIBridge> ai_;
  CefRefPtr<VelaBridge> bridge_;
  std::vector<std::string> calls_;
  RecordingAIWrapper* ai_wrapper_ = nullptr;
};

TEST_F(VelaBridgeFramesTest, LocalAndRemoteFramesReachTheirListeners) {
  Listen(object_, "onCaptureVideoFrame", 1);
  Listen(object_, "onRenderVideoFrame", 2);
  Picture local(1, 0, 1234567890123), remote(2, 8);
  Deliver("", &local.frame);
  Deliver("teacher", &remote.frame);
  EXPECT_TRUE(page_.invocations().invocations().empty());
  thread_.RunUntilIdle();
  const auto capture = Heard(1);
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(Describe(capture[0].arguments), "0,64,48,64,32,32,?,?,?,90,1234567890123,0");
  EXPECT_EQ(capture[0].arguments[6]->GetArrayBufferByteLength(), 64u * 48);
  EXPECT_EQ(capture[0].arguments[7]->GetArrayBufferByteLength(), 32u * 24);
  const auto render = Heard(2);
  ASSERT_EQ(render.size(), 1u);
  ASSERT_EQ(render[0].arguments.size(), 13u);
  EXPECT_EQ(render[0].arguments[0]->GetStringValue().ToString(), "teacher");
  EXPECT_EQ(render[0].arguments[4]->GetIntValue(), 72);
  // The planes as the engine gave them, stride by height (halved for chroma).
  EXPECT_EQ(render[0].arguments[7]->GetArrayBufferByteLength(), 72u * 48);
  EXPECT_EQ(render[0].arguments[8]->GetArrayBufferByteLength(), 40u * 48 / 2);
  EXPECT_EQ(FirstByte(render[0].arguments[9]), 2);
}

TEST_F(VelaBridgeFramesTest, TwoRemoteUsersKeepTheirOwnFrames) {
  Listen(object_, "onRenderVideoFrame", 2);
  Picture a(0xA), b(0xB);
  Deliver("a", &a.frame);
  Deliver("b", &b.frame);
  Deliver("a", &a.frame);
  thread_.RunUntilIdle();
  const auto render = Heard(2);
  ASSERT_EQ(render.size(), 2u);
  for (const auto& invocation : render) {
    const std::string uid = invocation.arguments[0]->GetStringValue().ToString();
    EXPECT_EQ(FirstByte(invocation.arguments[7]), uid == "a" ? 0xA : 0xB) << uid;
  }
  EXPECT_EQ(bridge_->frames().remote_count(), 2u);
  // A user who leaves takes the cache along; a frame still pending is not delivered.
  Deliver("b", &b.frame);
  bridge_->OnUserOffline("b", 0);
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(2).size(), 2u);
  EXPECT_EQ(bridge_->frames().remote_count(), 1u);
  // At most 16 users are kept: the one fed longest ago goes first.
  for (int i = 0; i < 17; ++i)
    Deliver(("u" + std::to_string(i)).c_str(), &b.frame);
  EXPECT_EQ(bridge_->frames().remote_count(), VideoFrameSlots::kMaxRemote);
  EXPECT_EQ(bridge_->frames().Find("a"), nullptr);
  EXPECT_NE(bridge_->frames().Find("u16"), nullptr);
}

TEST_F(VelaBridgeFramesTest, ABurstPostsOneTaskThatDeliversTheNewest) {
  Listen(object_, "onCaptureVideoFrame", 1);
  std::vector<std::unique_ptr<Picture>> pictures;
  for (int i = 1; i <= 10; ++i) {
    pictures.push_back(std::make_unique<Picture>(static_cast<uint8_t>(i)));
    Deliver("", &pictures.back()->frame);
  }
  EXPECT_EQ(thread_.RunUntilIdle(), 1u);
  const auto capture = Heard(1);
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(FirstByte(capture[0].arguments[6]), 10);
  // The next frame posts again.
  Deliver("", &pictures[0]->frame);
  EXPECT_EQ(thread_.RunUntilIdle(), 1u);
  EXPECT_EQ(Heard(1).size(), 2u);
}

TEST_F(VelaBridgeFramesTest, LocalFramesFeedTheAIObjectInProcess) {
  page_.CallFromPage(ai_object_->GetValue("enableGesture"), {});
  ai_wrapper_->effects_on = true;
  ai_wrapper_->process_result = 1;
  Picture local(3), remote(4);
  bridge_->OnVideoFrame("", &local.frame);
  bridge_->OnVideoFrame("teacher", &remote.frame);
  EXPECT_EQ(ai_wrapper_->processed, 1);  // the hook saw the local frame only
  thread_.RunUntilIdle();
  ASSERT_EQ(ai_wrapper_->detected.size(), 64u * 48 * 3 / 2);
  EXPECT_EQ(ai_wrapper_->detected[0], 3);
  // Within the interval no second detection.
  ai_wrapper_->detected.clear();
  bridge_->OnVideoFrame("", &local.frame);
  thread_.RunUntilIdle();
  EXPECT_TRUE(ai_wrapper_->detected.empty());
}

TEST_F(VelaBridgeFramesTest, LocalFramesAreKeptOnlyForAListenerOrHandDetection) {
  ai_wrapper_->effects_on = true;
  Picture local(5);
  auto delivered = [&] {
    bridge_->OnVideoFrame("", &local.frame);
    return thread_.RunUntilIdle();
  };
  // Nobody wants them: the effect hook still runs, nothing is cached or posted.
  EXPECT_EQ(delivered(), 0u);
  EXPECT_EQ(ai_wrapper_->processed, 1);
  EXPECT_EQ(bridge_->frames().Local()->cache.GetFrame(), nullptr);
  // Hand detection alone takes them; once it is off, they stop again.
  page_.CallFromPage(ai_object_->GetValue("enableGesture"), {});
  EXPECT_EQ(delivered(), 1u);
  EXPECT_EQ(ai_wrapper_->detected.size(), 64u * 48 * 3 / 2);
  page_.CallFromPage(ai_object_->GetValue("disableGesture"), {});
  EXPECT_EQ(delivered(), 0u);
  // A listener: delivered; the listener removed: not posted again.
  CefRefPtr<CefV8Value> listener = page_.MakePageFunction(1);
  page_.CallFromPage(object_->GetValue("addListener"), {Str("onCaptureVideoFrame"), listener});
  EXPECT_EQ(delivered(), 1u);
  EXPECT_EQ(Heard(1).size(), 1u);
  page_.CallFromPage(object_->GetValue("removeListener"), {Str("onCaptureVideoFrame"), listener});
  EXPECT_EQ(delivered(), 0u);
  EXPECT_EQ(Heard(1).size(), 1u);
}

TEST_F(VelaBridgeFramesTest, ChannelNoticesReachTheAIObjectAndBrowserOnesDoNot) {
  page_.CallFromPage(ai_object_->GetValue("enableGesture"), {});
  page_.CallFromPage(ai_object_->GetValue("enableBeauty"), {});
  // The browser's crash message is the AI object's own business.
  bool handled = false;
  bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                    CefProcessMessage::Create("msg_separation_process_crash"),
                                    handled);
  EXPECT_TRUE(ai_->hand_detect());
  // The channel handler's crash, from its own thread: flags cleared, wrapper kept.
  std::thread([this] { bridge_->OnSeparationProcessCrash(); }).join();
  thread_.RunUntilIdle();
  EXPECT_FALSE(ai_->hand_detect());
  EXPECT_FALSE(ai_->beauty());
  EXPECT_EQ(ai_->wrapper(), ai_wrapper_);
  // Its disable notice: the wrapper goes.
  std::thread([this] { bridge_->OnDisableSeparationProcess(); }).join();
  thread_.RunUntilIdle();
  EXPECT_EQ(ai_->wrapper(), nullptr);
  EXPECT_FALSE(IsSeparationProcess());
}

TEST_F(VelaBridgeFramesTest, ReleaseLetsGoOfTheAIObject) {
  EXPECT_EQ(bridge_->ai_bridge(), ai_);
  bridge_->Release();
  EXPECT_EQ(bridge_->ai_bridge(), nullptr);
  // Frames after the release reach nobody.
  Picture local(1);
  bridge_->OnVideoFrame("", &local.frame);
  thread_.RunUntilIdle();
  EXPECT_TRUE(page_.invocations().invocations().empty());
}

// In separate mode a sticker getter waits for the extension program's answer only when one
// is on its way: a sticker the live class does not know, or a wrapper that does not
// forward, asks nothing, and the page function is not kept. A page that keeps asking
// about a sticker it removed leaves nothing behind per call.
TEST_F(VelaBridgeFramesTest, StickerGettersThatAskNothingKeepNoPageFunction) {
  SetSeparationProcess(true);
  ai_->SetDelegate(bridge_.get());
  auto ask = [&] {
    for (const char* method :
         {"getInfoStickerBoundingbox", "getInfoStickerScale", "getInfoStickerPosition",
          "getInfoStickerZOrder", "getInfoStickerRotation"})
      page_.CallFromPage(ai_object_->GetValue(method), {Int(7), page_.MakePageFunction(1)});
  };
  ask();
  const size_t waiting = ai_->waiting_sticker_answers();
  for (int i = 0; i < 50; ++i)
    ask();
  thread_.RunUntilIdle();
  EXPECT_EQ(ai_->waiting_sticker_answers(), waiting);
  EXPECT_EQ(waiting, 0u);
  EXPECT_TRUE(Heard(1).empty());
  SetSeparationProcess(false);
}

}  // namespace
