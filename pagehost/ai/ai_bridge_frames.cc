// The AI object's frame pipeline: the effect hook on the delivering thread, hand
// detection on the renderer thread, and "onGesture".
#include <algorithm>
#include <cstring>

#include "ceflib/common/config_cloud.h"
#include "liveclass/ai/i420_packing.h"
#include "pagehost/ai/ai_bridge.h"
#include "velartc/vela_records.h"

// The effect state is asked of the wrapper, not read from beauty_ or white_filter_: those are
// plain bools of the renderer thread, and this runs on another.
void AIBridge::OnVideoFrame(velartc::VideoFrame* frame) {
  if (!frame || frame->type != 0)
    return;
  std::lock_guard<std::mutex> lock(hook_mutex_);
  // Only the library in this process: a forwarding wrapper's queries would send requests
  // from this thread.
  if (!wrapper_ || wrapper_->IsForwarding() || !wrapper_->orrery_effect_is_inited() ||
      !wrapper_->orrery_effect_is_enable())
    return;
  // The plain pointer stays valid through Run because the hook lock is held until the method
  // returns; ReplaceWrapper waits for it.
  AIWrapperBase* wrapper = wrapper_.get();
  effect_pass_.Run(frame, [wrapper](int width, int height, const uint8_t* in, uint8_t* out) {
    return wrapper->orrery_effect_process(0, width, height, in, out);
  });
}

void AIBridge::DetectGesture(const velartc::VideoFrame* frame) {
  if (!frame || frame->type != 0)
    return;
  // Tested before packing, so that frames cost no copy while detection is off.
  if (!ConfigCloud::GetInstance()->GetEnableGesture() || !hand_detect_)
    return;
  // In the I420 layout a 640x360 frame takes 345600 bytes: 230400 for Y and 57600 each for U and
  // V. An empty buffer means there is nothing to detect on.
  std::vector<uint8_t> packed(PackedI420Size(frame->width, frame->height));
  if (packed.empty() || !PackI420(*frame, packed.data()))
    return;
  if (!hand_detect_ || !wrapper_ || wrapper_->IsForwarding())
    return;
  auto result = std::make_unique<HandResult>();
  // Starts at zero, so a detection that writes nothing reads as no hands.
  std::memset(result.get(), 0, sizeof(HandResult));
  wrapper_->orrery_hand_detect(0, frame->width, frame->height, packed.data(), result.get());
  if (result->hand_count <= 0)
    return;
  // Always a later task: "onGesture" never fires inside the frame task.
  std::shared_ptr<HandResult> shared(std::move(result));
  // The task holds the bridge and copies of the result and height, so it does not touch the frame,
  // which may be gone by then.
  CefRefPtr<AIBridge> self(this);
  const int height = frame->height;
  CefPostTask(TID_RENDERER, [self, shared, height] {
    self->OnHandResult(std::make_unique<HandResult>(*shared), height);
  });
}

void AIBridge::OnHandResult(std::unique_ptr<HandResult> result, int frame_height) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    // A lambda holding a unique_ptr could not be copied, so the result travels in a shared_ptr and
    // is copied out again on arrival. A null result makes the trip too and is dropped there.
    std::shared_ptr<HandResult> shared(std::move(result));
    CefRefPtr<AIBridge> self(this);
    CefPostTask(TID_RENDERER, [self, shared, frame_height] {
      self->OnHandResult(shared ? std::make_unique<HandResult>(*shared) : nullptr, frame_height);
    });
    return;
  }
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!result || !context)
    return;
  // Keeps the loop inside the entries array whatever count was reported: -1 becomes 0 and raises
  // no event, and a count above kHandResultEntries is cut to it.
  const int count =
      std::min<int32_t>(std::max<int32_t>(result->hand_count, 0), glint::hand::kHandResultEntries);
  if (count == 0)
    return;
  // V8 objects and arrays can only be created inside an entered context.
  context->Enter();
  CefRefPtr<CefV8Value> event = CefV8Value::CreateObject(nullptr, nullptr);
  event->SetValue("hand_count", CefV8Value::CreateInt(count), V8_PROPERTY_ATTRIBUTE_NONE);
  CefRefPtr<CefV8Value> hands = CefV8Value::CreateArray(count);
  for (int i = 0; i < count; ++i) {
    const glint::hand::OrreryHandInfo& hand = result->entries[i];
    CefRefPtr<CefV8Value> item = CefV8Value::CreateObject(nullptr, nullptr);
    item->SetValue("action", CefV8Value::CreateInt(hand.action), V8_PROPERTY_ATTRIBUTE_NONE);
    item->SetValue("seq_action", CefV8Value::CreateInt(hand.seq_action),
                   V8_PROPERTY_ATTRIBUTE_NONE);
    // The hand's height as a share of the frame's: top 180 and bottom 540 in a frame 720 high give
    // 0.5. The cast keeps the division from being done in integers, and a height of 0 gives 0
    // instead of a division by zero.
    const double rate = frame_height == 0
                            ? 0.0
                            : static_cast<double>(hand.rect.bottom - hand.rect.top) / frame_height;
    item->SetValue("hand_rate", CefV8Value::CreateDouble(rate), V8_PROPERTY_ATTRIBUTE_NONE);
    hands->SetValue(i, item);
  }
  event->SetValue("p_hands", hands, V8_PROPERTY_ATTRIBUTE_NONE);
  context->Exit();
  invokeJSCallback("onGesture", {event});
}
