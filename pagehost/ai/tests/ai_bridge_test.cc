// The AI object on the renderer fakes: its method table, gestures, beauty and white
// filter, the colour filter and stickers through a recording delegate, the separation
// notices, and the frame pipeline (effect hook, packing for detection, "onGesture").
#include "pagehost/ai/ai_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_callback.h"
#include "pagehost/ai/ai_wrapper.h"
#include "pagehost/ai/ai_wrapper_process.h"
#include "pagehost/ai/tests/ai_test_support.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/tests/fake_page_values.h"
#include "tests/support/temp_dir.h"

namespace {

CefRefPtr<CefV8Value> Num(double value) {
  return CefV8Value::CreateDouble(value);
}

class AIBridgeTest : public testing::Test {
 protected:
  // The program directory is set before the bridge is made, and the recording wrapper goes in
  // before a test calls a method, so enableGesture finds a wrapper present and its calls land in
  // calls_. wrapper_ is a bare pointer into what the bridge owns: after a test hands over another
  // wrapper, or lets the bridge delete this one, it must not be used.
  AIBridgeTest() {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<BaseBridge> made = MakeAIBridge(page_.context(), page_.browser(), object_);
    bridge_ = static_cast<AIBridge*>(made.get());
    auto wrapper = std::make_unique<RecordingAIWrapper>(&calls_);
    wrapper_ = wrapper.get();
    bridge_->ReplaceWrapper(std::move(wrapper));
  }
  // The separation flag lives outside the fixture, so it is put back for the next test. Tasks that
  // a test left queued are run last, while page_ and thread_ still exist, because members are
  // destroyed after this body.
  ~AIBridgeTest() override {
    SetSeparationProcess(false);
    bridge_->Release();
    bridge_ = nullptr;
    object_ = nullptr;
    thread_.RunUntilIdle();
  }
  // Takes the function from the object by its name and calls it as page script would, so the
  // binding made by MakeAIBridge is tested along with the bridge itself.
  cefshim::NativeCallResult Call(const std::string& method, const CefV8ValueList& arguments = {}) {
    return page_.CallFromPage(object_->GetValue(method), arguments);
  }
  // The id names the fake page function: Heard(id) and Gestures(id) later read back what that
  // function was called with.
  void Listen(const std::string& event, int64_t id) {
    Call("addListener", {Str(event), page_.MakePageFunction(id)});
  }
  // One text per invocation, with its arguments joined by Describe: a function called with 2 and 3
  // gives "2,3".
  std::vector<std::string> Heard(int64_t id) {
    std::vector<std::string> out;
    for (const cefshim::PageInvocation& invocation : page_.invocations().InvocationsOf(id))
      out.push_back(Describe(invocation.arguments));
    return out;
  }
  // Gives the raw invocations, for tests that look inside the event object rather than at its
  // text.
  std::vector<cefshim::PageInvocation> Gestures(int64_t id) {
    return page_.invocations().InvocationsOf(id);
  }

  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<CefV8Value> object_;
  CefRefPtr<AIBridge> bridge_;
  // The recording wrapper writes here through a pointer. This vector is destroyed before bridge_,
  // which is why the destructor body drops the bridge reference first.
  std::vector<std::string> calls_;
  RecordingAIWrapper* wrapper_ = nullptr;  // owned by the bridge
};

TEST_F(AIBridgeTest, TheTableIsBoundInOrder) {
  const std::vector<std::string> expected = {"addListener",
                                             "removeListener",
                                             "enableSticker",
                                             "disableSticker",
                                             "setSticker",
                                             "enableGesture",
                                             "disableGesture",
                                             "enableBeauty",
                                             "setBeauty",
                                             "disableBeauty",
                                             "enableWhiterFilter",
                                             "setWhiterFilter",
                                             "disableWhiterFilter",
                                             "SetColorFilter",
                                             "SetColorFilterIntensity",
                                             "SetCustomBackground",
                                             "addInfoSticker",
                                             "removeInfoSticker",
                                             "getInfoStickerBoundingbox",
                                             "setInfoStickerScale",
                                             "getInfoStickerScale",
                                             "setInfoStickerPosition",
                                             "getInfoStickerPosition",
                                             "setInfoStickerZOrder",
                                             "getInfoStickerZOrder",
                                             "setInfoStickerRotation",
                                             "getInfoStickerRotation",
                                             "setInfoStickerVisible"};
  std::vector<CefString> keys;
  object_->GetKeys(keys);
  // Stops the test on a different count, since the loop below indexes both lists with the same i.
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(keys[i].ToString(), expected[i]);
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // A name outside the table makes Execute return false, and no function runs.
  EXPECT_FALSE(bridge_->Execute("removeAllListeners", object_, {}, retval, exception));
  EXPECT_EQ(AIBridge::GestureLabels().size(), 21u);
  // Checking one entry in the middle pins the order as well as the count: a label inserted before
  // it would move "fist" from index 11.
  EXPECT_EQ(AIBridge::GestureLabels()[11], "fist");
}

// The log shows the state kept between calls: the second enableGesture adds nothing because
// detection is already on, disableGesture destroys it, and the third enableGesture initialises
// again. Four calls therefore give three entries.
TEST_F(AIBridgeTest, GestureInitialisesOnceUntilDisabled) {
  Call("enableGesture");
  Call("enableGesture");
  EXPECT_EQ(AICallback::GetInstance()->bridge(), bridge_);
  EXPECT_TRUE(bridge_->hand_detect());
  Call("disableGesture");
  EXPECT_EQ(AICallback::GetInstance()->bridge(), nullptr);
  EXPECT_FALSE(bridge_->hand_detect());
  Call("enableGesture");
  const std::string init = "hand_init " + program_.path() + "/hand_model/";
  EXPECT_EQ(calls_, (std::vector<std::string>{init, "hand_destroy", init}));
  // Another bridge's detach leaves this one attached.
  CefRefPtr<CefV8Value> other = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<BaseBridge> second = MakeAIBridge(page_.context(), page_.browser(), other);
  // The caller passes itself to clear(), which detaches just the bridge that is attached. The
  // second bridge never enabled gestures, so its call changes nothing; without that comparison,
  // one page closing would cut off another page's gestures.
  AICallback::GetInstance()->clear(static_cast<AIBridge*>(second.get()));
  EXPECT_EQ(AICallback::GetInstance()->bridge(), bridge_);
  second->Release();
}

TEST_F(AIBridgeTest, TheFirstGestureMakesTheWrapperOfTheModeThen) {
  // Leaves the bridge with no wrapper, so enableGesture has to make one. From here on wrapper_ is
  // stale and the test asks bridge_->wrapper() instead.
  bridge_->ReplaceWrapper(nullptr);
  Call("enableGesture");
  // The cast tells which class was made: AIWrapper while the separation flag is off,
  // AIWrapperProcess further down while it is on.
  EXPECT_NE(dynamic_cast<AIWrapper*>(bridge_->wrapper()), nullptr);
  // The disable notice deletes it; the next gesture follows the mode of that moment.
  SetSeparationProcess(true);
  bool handled = false;
  bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                    CefProcessMessage::Create("msg_disable_separation_process"),
                                    handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(bridge_->wrapper(), nullptr);
  EXPECT_FALSE(IsSeparationProcess());
  // The notice also cleared the separation flag, so it has to be set again for the next wrapper to
  // be the separate-process one.
  SetSeparationProcess(true);
  Call("enableGesture");
  EXPECT_NE(dynamic_cast<AIWrapperProcess*>(bridge_->wrapper()), nullptr);
}

// The expected log shows how names become intensity types: "BEAUTY_SMOOTH" is sent as 2,
// "BEAUTY_WHITEN" as 1, a name the bridge does not know as 0, and "GLOBAL_FILTER_V2" as 12. The
// second enableBeauty leaves no entry.
TEST_F(AIBridgeTest, BeautyAndWhiteFilterIntensities) {
  // Before the effect is on: false.
  cefshim::NativeCallResult early = Call("setBeauty", {Str("BEAUTY_SMOOTH"), Num(0.5)});
  // Asserted before use, since the next line reads the value as a boolean.
  ASSERT_TRUE(early.value && early.value->IsBool());
  EXPECT_FALSE(early.value->GetBoolValue());
  Call("enableBeauty");
  Call("enableBeauty");
  // Success answers undefined, not true; false is kept for a refused call, such as the one with a
  // missing intensity below.
  EXPECT_TRUE(Call("setBeauty", {Str("BEAUTY_SMOOTH"), Num(0.5)}).value->IsUndefined());
  Call("setBeauty", {Str("BEAUTY_WHITEN"), Num(1)});
  Call("setBeauty", {Str("other"), Num(0.25)});
  EXPECT_FALSE(Call("setBeauty", {Str("BEAUTY_SMOOTH")}).value->GetBoolValue());
  Call("disableBeauty");
  Call("enableWhiterFilter");
  Call("setWhiterFilter", {Str("GLOBAL_FILTER_V2"), Num(0.75)});
  Call("disableWhiterFilter");
  const std::string dir = program_.path();
  // Disabling has no call of its own in the log: it shows up as a second openBeauty or
  // openWhiteFilter. The numbers have six decimals because the recorder formats them with
  // std::to_string.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"openBeauty " + dir + "/Glowan", "setIntensity 2 0.500000",
                                      "setIntensity 1 1.000000", "setIntensity 0 0.250000",
                                      "openBeauty ", "openWhiteFilter " + dir + "/WhiteFilter",
                                      "setIntensity 12 0.750000", "openWhiteFilter "}));
}

TEST_F(AIBridgeTest, ColourFilterAndBackgroundGoToTheDelegate) {
  RecordingDelegate delegate;
  bridge_->SetDelegate(&delegate);
  // The intensity rows pin both ends of the accepted range: 0 passes and -0.001 does not, while
  // 1.0005 passes and 1.001 does not, so the upper end allows slightly more than 1. Rows with too
  // few arguments must stop before the delegate is reached.
  const struct {
    const char* method;
    CefV8ValueList arguments;
    const char* call;  // null: the delegate is not called
  } cases[] = {
      {"SetColorFilterIntensity", {Num(1.0005)}, "SetColorFilterIntensity 1.000500"},
      {"SetColorFilterIntensity", {Num(1.001)}, nullptr},
      {"SetColorFilterIntensity", {Num(-0.001)}, nullptr},
      {"SetColorFilterIntensity", {Num(0)}, "SetColorFilterIntensity 0.000000"},
      {"SetColorFilter", {Str("warm")}, "SetColorFilter warm"},
      {"SetColorFilter", {Str("")}, nullptr},
      {"SetCustomBackground", {Str("a"), Str("b")}, "SetCustomBackground a b"},
      {"SetCustomBackground", {Str("a")}, nullptr},
      {"setInfoStickerVisible", {Int(4), CefV8Value::CreateBool(true)}, "visible 4 1"},
      {"removeInfoSticker", {Int(4)}, "remove 4"},
      {"setInfoStickerScale", {Int(4), Num(1)}, nullptr},  // too few: fail
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // One delegate serves the whole table, so its log is emptied before each row; otherwise a row
    // that expects no call would see the previous row's entry.
    delegate.calls.clear();
    Call(c.method, c.arguments);
    if (c.call)
      EXPECT_EQ(delegate.calls, (std::vector<std::string>{c.call}));
    else
      EXPECT_TRUE(delegate.calls.empty());
  }
  // The delegate is a local that dies with this function, while the bridge lives on until the
  // fixture's destructor. Detaching it here keeps the bridge from holding a dangling pointer.
  bridge_->SetDelegate(nullptr);
}

// The sticker setters' numbers as the delegate gets them.
class StickerNumbers : public RecordingDelegate {
 public:
  // The base class logs these setters by a bare name such as "setScale", without the numbers.
  // These overrides keep the sticker id and the values in the same calls list.
  void setInfoStickerScale(int s, float x, float y) override { Note("scale", s, {x, y}); }
  void setInfoStickerPosition(int s, float x, float y) override { Note("position", s, {x, y}); }
  void setInfoStickerRotation(int s, float angle) override { Note("rotation", s, {angle}); }

 private:
  // Builds one line from the values, for example "scale 4 0.5 2". The %g format keeps six
  // significant digits, so the largest float reads 3.40282e+38, and such a text fits easily in the
  // 32 bytes.
  void Note(const char* what, int sticker, std::initializer_list<float> values) {
    std::string line = std::string(what) + " " + std::to_string(sticker);
    for (float value : values) {
      char number[32];
      std::snprintf(number, sizeof(number), " %g", value);
      line += number;
    }
    calls.push_back(line);
  }
};

// A number beyond the float range reaches a sticker setter as the largest float of its sign;
// one that is not finite is refused (the fail tag, the delegate not called).
TEST_F(AIBridgeTest, StickerSettersTakeOnlyNumbersAFloatCanHold) {
  StickerNumbers delegate;
  bridge_->SetDelegate(&delegate);
  const double inf = std::numeric_limits<double>::infinity();
  // The value is tried as x for the scale and as y for the position, so both argument places are
  // covered. Three of the six values are finite and pass through three setters each, which gives
  // the nine lines expected below; the two infinities and the NaN leave none.
  for (double value : {1e300, -1e300, inf, -inf, std::nan(""), 0.5}) {
    Call("setInfoStickerScale", {Int(4), Num(value), Num(2)});
    Call("setInfoStickerPosition", {Int(4), Num(1), Num(value)});
    Call("setInfoStickerRotation", {Int(4), Num(value)});
  }
  EXPECT_EQ(delegate.calls,
            (std::vector<std::string>{"scale 4 3.40282e+38 2", "position 4 1 3.40282e+38",
                                      "rotation 4 3.40282e+38", "scale 4 -3.40282e+38 2",
                                      "position 4 1 -3.40282e+38", "rotation 4 -3.40282e+38",
                                      "scale 4 0.5 2", "position 4 1 0.5", "rotation 4 0.5"}));
  bridge_->SetDelegate(nullptr);
}

TEST_F(AIBridgeTest, StickersInProcessAnswerAtOnce) {
  // Without a delegate the values are zeros.
  Call("getInfoStickerBoundingbox", {Int(1), page_.MakePageFunction(1)});
  EXPECT_EQ(Heard(1), (std::vector<std::string>{"0,0,0,0"}));
  RecordingDelegate delegate;
  bridge_->SetDelegate(&delegate);
  // In this mode the delegate's result is the answer: its return value 42 reaches the page
  // function as the new sticker id, and the box it fills in arrives as "1,2,3,4".
  Call("addInfoSticker", {Str("panel"), Str("e1"), page_.MakePageFunction(2)});
  Call("getInfoStickerBoundingbox", {Int(42), page_.MakePageFunction(3)});
  Call("getInfoStickerZOrder", {Int(42), page_.MakePageFunction(4)});
  // Two arguments: the fail tag, nothing called.
  Call("addInfoSticker", {Str("panel"), Str("e2")});
  EXPECT_EQ(Heard(2), (std::vector<std::string>{"42"}));
  EXPECT_EQ(Heard(3), (std::vector<std::string>{"1,2,3,4"}));
  EXPECT_EQ(Heard(4), (std::vector<std::string>{"3"}));
  // Both requests carry callback id 0, as no later answer is awaited. The z-order getter is
  // missing from the list because RecordingDelegate does not log it, and the add with two
  // arguments is missing because it was refused.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"addInfoSticker panel e1 0", "box 42 0"}));
  bridge_->SetDelegate(nullptr);
}

TEST_F(AIBridgeTest, StickersInSeparateModeWaitForTheirAnswer) {
  // With the flag on, what the delegate returns at once is ignored and the page function is kept
  // under a callback id until the matching On... call brings the answer.
  SetSeparationProcess(true);
  RecordingDelegate delegate;
  bridge_->SetDelegate(&delegate);
  Call("getInfoStickerScale", {Int(7), page_.MakePageFunction(1)});
  Call("getInfoStickerScale", {Int(8), page_.MakePageFunction(2)});
  Call("addInfoSticker", {Str("p"), Str("e"), page_.MakePageFunction(3)});
  // The last number on each line is the callback id. The two scale requests get 0 and 1, and the
  // add starts again at 0, so an id identifies a request only together with its kind.
  EXPECT_EQ(delegate.calls,
            (std::vector<std::string>{"scale 7 0", "scale 8 1", "addInfoSticker p e 0"}));
  // The delegate has already filled in 0.5 and 0.25 and returned true, yet the page has heard
  // nothing: those values must not be taken for the answer.
  EXPECT_TRUE(page_.invocations().invocations().empty());
  // An answer from another thread is delivered on the renderer thread, once.
  std::thread([this] { bridge_->OnInfoStickerScale(2, 3, 1); }).join();
  EXPECT_TRUE(Heard(2).empty());
  thread_.RunUntilIdle();
  EXPECT_EQ(Heard(2), (std::vector<std::string>{"2,3"}));
  // An answer uses up its entry, so a second one for id 1 finds nothing to call, just like the
  // unknown id 99.
  bridge_->OnInfoStickerScale(5, 5, 1);   // already answered
  bridge_->OnInfoStickerScale(5, 5, 99);  // unknown
  // Called on the renderer thread, this reaches the page within the call: "9" is heard below
  // without running the queue again. Id 0 is also still pending for the first scale request, and
  // that one stays unanswered.
  bridge_->OnInfoStickerAdded(9, 0);
  EXPECT_EQ(Heard(2).size(), 1u);
  EXPECT_TRUE(Heard(1).empty());
  EXPECT_EQ(Heard(3), (std::vector<std::string>{"9"}));
  bridge_->SetDelegate(nullptr);
}

TEST_F(AIBridgeTest, CrashNoticeClearsTheFlagsAndKeepsTheWrapper) {
  // The three effects are switched on first, so that the false flags after the notice are a real
  // change.
  Call("enableGesture");
  Call("enableBeauty");
  Call("enableWhiterFilter");
  bool handled = false;
  bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                    CefProcessMessage::Create("msg_separation_process_crash"),
                                    handled);
  EXPECT_FALSE(bridge_->hand_detect());
  EXPECT_FALSE(bridge_->beauty());
  EXPECT_FALSE(bridge_->white_filter());
  // Unlike the disable notice, which deletes the wrapper, a crash leaves the same object in place
  // for the next gesture.
  EXPECT_EQ(bridge_->wrapper(), wrapper_);
  // The next gesture initialises again.
  calls_.clear();
  Call("enableGesture");
  // The cleared flag is what lets enableGesture through to the wrapper; had it stayed set, the
  // call would have counted as a repeat and logged nothing.
  EXPECT_EQ(calls_.size(), 1u);
  // Other messages only count as handled.
  handled = false;
  bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                    CefProcessMessage::Create("msg_other"), handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(bridge_->hand_detect());
}

TEST_F(AIBridgeTest, GestureEventCarriesEachHandInRecordOrder) {
  Listen("onGesture", 1);
  // Builds a record of |count| hands with both entries filled in, whatever the count. The memory
  // is zeroed first, so fields not set here have a known value.
  auto record = [](int count) {
    auto r = std::make_unique<HandResult>();
    std::memset(r.get(), 0, sizeof(HandResult));
    r->hand_count = count;
    r->entries[0].action = 11;
    r->entries[0].seq_action = 1;
    r->entries[0].rect.top = 100;
    r->entries[0].rect.bottom = 300;
    r->entries[1].action = 5;
    r->entries[1].rect.top = 0;
    r->entries[1].rect.bottom = 100;
    return r;
  };
  // The second argument is the frame height against which hand_rate is measured: (300 - 100) / 400
  // gives 0.5 for the first hand and (100 - 0) / 400 gives 0.25 for the second.
  bridge_->OnHandResult(record(2), 400);
  // Height 0 has no meaningful rate; the event is still sent and carries 0.0 instead of a division
  // by zero.
  bridge_->OnHandResult(record(1), 0);
  bridge_->OnHandResult(record(0), 400);  // no hands: no event
  const std::vector<cefshim::PageInvocation> heard = Gestures(1);
  // Two events from three records, as the record without hands sends none. Asserted because both
  // entries are indexed below.
  ASSERT_EQ(heard.size(), 2u);
  CefRefPtr<CefV8Value> first = heard[0].arguments[0];
  EXPECT_EQ(first->GetValue("hand_count")->GetIntValue(), 2);
  CefRefPtr<CefV8Value> hands = first->GetValue("p_hands");
  ASSERT_EQ(hands->GetArrayLength(), 2);
  EXPECT_EQ(hands->GetValue(0)->GetValue("action")->GetIntValue(), 11);
  EXPECT_EQ(hands->GetValue(0)->GetValue("seq_action")->GetIntValue(), 1);
  EXPECT_DOUBLE_EQ(hands->GetValue(0)->GetValue("hand_rate")->GetDoubleValue(), 0.5);
  EXPECT_EQ(hands->GetValue(1)->GetValue("action")->GetIntValue(), 5);
  EXPECT_DOUBLE_EQ(hands->GetValue(1)->GetValue("hand_rate")->GetDoubleValue(), 0.25);
  EXPECT_DOUBLE_EQ(heard[1]
                       .arguments[0]
                       ->GetValue("p_hands")
                       ->GetValue(0)
                       ->GetValue("hand_rate")
                       ->GetDoubleValue(),
                   0.0);
}

// A 640 x 480 I420 frame of distinct bytes; |pad| bytes end every row of each plane.
struct TestFrame {
  // The stride is the width plus |pad|. With pad 32 a luma row takes 672 bytes and a chroma row
  // 352, of which 640 and 320 are picture.
  TestFrame(int pad, int type = 0) {
    const int w = 640, h = 480;
    // The planes start out as 0xEE, and the loops below overwrite just the picture part. What
    // keeps 0xEE at the row ends is padding, by which a test can tell whether it was copied or
    // written over.
    y.assign(static_cast<size_t>(w + pad) * h, 0xEE);
    u.assign(static_cast<size_t>(w / 2 + pad) * h / 2, 0xEE);
    v.assign(static_cast<size_t>(w / 2 + pad) * h / 2, 0xEE);
    // The byte depends on both row and column and wraps at 256, and the three planes use different
    // formulas, so a slipped row or swapped chroma planes would change the packed result. At row
    // 1, column 0 the values are 7 in y, 1 in u and 5 in v.
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        y[r * (w + pad) + c] = static_cast<uint8_t>(r * 7 + c);
    for (int r = 0; r < h / 2; ++r)
      for (int c = 0; c < w / 2; ++c) {
        u[r * (w / 2 + pad) + c] = static_cast<uint8_t>(r + c * 3);
        v[r * (w / 2 + pad) + c] = static_cast<uint8_t>(r * 5 + c);
      }
    // The frame points into the three vectors and owns nothing. They must not be resized while it
    // is in use, and a copied TestFrame would still point at the planes of the first one.
    frame = velartc::VideoFrame{type,     w,        h, w + pad, w / 2 + pad, w / 2 + pad, y.data(),
                                u.data(), v.data(), 0, 0};
  }
  std::vector<uint8_t> y, u, v;
  velartc::VideoFrame frame;
};

TEST_F(AIBridgeTest, DetectionPacksPaddedRowsAndAnswersInALaterTask) {
  Listen("onGesture", 1);
  Call("enableGesture");
  // The wrapper copies this record out of each detection, so every detected frame yields one hand
  // and therefore one event.
  wrapper_->answer.hand_count = 1;
  wrapper_->answer.entries[0].action = 11;
  TestFrame plain(0), padded(32);
  bridge_->DetectGesture(&plain.frame);
  // The frame without padding serves as the reference for the padded one.
  const std::vector<uint8_t> expected = wrapper_->detected;
  // 640 x 480 luma bytes are 307200, and two chroma planes of 320 x 240 add 76800 each, which
  // makes 460800.
  ASSERT_EQ(expected.size(), 460800u);
  EXPECT_EQ(std::vector<uint8_t>(expected.begin(), expected.begin() + 307200), plain.y);
  bridge_->DetectGesture(&padded.frame);
  // Both frames show the same picture, so equal bytes prove that the 32 padding bytes of each row
  // were left out.
  EXPECT_EQ(wrapper_->detected, expected);
  // "onGesture" comes in a later task, never inside the call.
  EXPECT_TRUE(Gestures(1).empty());
  thread_.RunUntilIdle();
  // One event for each of the two frames: the second detection does not replace the first one's
  // queued result.
  EXPECT_EQ(Gestures(1).size(), 2u);
  // Type 1 and a disabled gesture are ignored.
  wrapper_->detected.clear();
  TestFrame other(0, 1);
  bridge_->DetectGesture(&other.frame);
  Call("disableGesture");
  bridge_->DetectGesture(&plain.frame);
  EXPECT_TRUE(wrapper_->detected.empty());
}

TEST_F(AIBridgeTest, EffectHookRewritesOnlyWhenTheLibraryProcessed) {
  TestFrame frame(32);
  // A copy of the plane with its padding, to show later that a failed pass changed nothing.
  const std::vector<uint8_t> y = frame.y;
  // Effects off: nothing at all.
  bridge_->OnVideoFrame(&frame.frame);
  EXPECT_EQ(wrapper_->processed, 0);
  EXPECT_EQ(bridge_->effect_buffer_size(), 0u);
  wrapper_->effects_on = true;
  // A result other than 0 means the library did not process the frame. The packed buffer has been
  // allocated by then, but nothing is written back into the frame.
  wrapper_->process_result = 1;
  bridge_->OnVideoFrame(&frame.frame);
  EXPECT_EQ(wrapper_->processed, 1);
  EXPECT_EQ(bridge_->effect_buffer_size(), 460800u);
  EXPECT_EQ(frame.y, y);
  wrapper_->process_result = 0;
  wrapper_->process_fill = 0x11;
  // The recorder writes exactly this many bytes into the bridge's output, so the number has to
  // match the packed size of a 640 x 480 frame; a larger one would run past the buffer.
  wrapper_->process_size = 460800;
  bridge_->OnVideoFrame(&frame.frame);
  EXPECT_EQ(frame.y[0], 0x11);
  // Index 640 is the first padding byte of row 0, since the stride is 672. Writing the result back
  // as one block instead of row by row would have overwritten it.
  EXPECT_EQ(frame.y[640], 0xEE);  // the padding stays
  // Column 319 is the last picture byte of the first v row, so the write-back covers the full
  // chroma width and the third plane.
  EXPECT_EQ(frame.v[319], 0x11);
  // stopProcess frees the buffers; a forwarding wrapper is never asked.
  bridge_->stopProcess();
  EXPECT_EQ(bridge_->effect_buffer_size(), 0u);
  auto forwarding = std::make_unique<RecordingAIWrapper>(&calls_, true);
  // Effects are reported as on, so the forwarding answer alone explains why the frame is not
  // processed.
  forwarding->effects_on = true;
  // Taken before the move, after which the local pointer is empty and the bridge owns the wrapper.
  RecordingAIWrapper* second = forwarding.get();
  bridge_->ReplaceWrapper(std::move(forwarding));
  bridge_->OnVideoFrame(&frame.frame);
  EXPECT_EQ(second->processed, 0);
}

}  // namespace
