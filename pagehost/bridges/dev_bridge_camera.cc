// The camera of DevBridge: capture of the current video device started and stopped on the
// loop, and its frames passed through the frame cache to the page on the renderer thread.
#include "base/girder/event_loop.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "pagehost/bridges/dev_bridge.h"

// Takes either width, height, rate and a callback, or a callback alone; other argument shapes
// return with nothing posted. So (640, 480, 30, f) asks for those values, while (f) keeps 320, 240
// and 15.
void DevBridge::StartVideoCapture(const CefV8ValueList& arguments) {
  if (!Ready() || CurrentVideoDevice().empty())
    return;
  int width = 320;
  int height = 240;
  int rate = 15;
  CefRefPtr<CefV8Value> callback;
  if (arguments.size() == 4 && arguments[0]->IsInt() && arguments[1]->IsInt() &&
      arguments[2]->IsInt() && arguments[3]->IsFunction()) {
    width = arguments[0]->GetIntValue();
    height = arguments[1]->GetIntValue();
    rate = arguments[2]->GetIntValue();
    callback = arguments[3];
  } else if (OneFunction(arguments)) {
    callback = arguments[0];
  } else {
    return;
  }
  // The reference held by the task keeps the bridge alive until the loop has run it, even if the
  // page drops the bridge first.
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, callback, width, height, rate] {
    // The id as it is when the task runs.
    const std::string device = self->CurrentVideoDevice();
    // The pointer is loaded once, so the null test and the call see the same manager. With no
    // manager, the callback gets no answer.
    if (tarn::IDeviceManager* manager = self->device_manager_.load())
      self->PostBool(callback, manager->StartCapture(device.c_str(), width, height, rate));
  });
}

void DevBridge::StopVideoCapture(const CefV8ValueList& arguments) {
  // Unlike the start, this accepts only the single-callback form, and a call without it stops
  // nothing.
  if (!loop_ || CurrentVideoDevice().empty() || !Ready() || !OneFunction(arguments))
    return;
  CefRefPtr<DevBridge> self(this);
  CefRefPtr<CefV8Value> callback = arguments[0];
  loop_->Post([self, callback] {
    const std::string device = self->CurrentVideoDevice();
    if (tarn::IDeviceManager* manager = self->device_manager_.load())
      self->PostBool(callback, manager->StopCapture(device.c_str()));
  });
}

std::string DevBridge::CurrentVideoDevice() const {
  // The return value is copied while the lock is held, so callers on the loop or the script's
  // thread can use their string after it is released.
  std::lock_guard<std::mutex> hold(lists_mutex_);
  return current_video_device_;
}

void DevBridge::DeliverFrame() {
  // The frame is whatever the cache holds now, not necessarily the one whose arrival caused this
  // call.
  const I420Frame* frame = frame_cache_.GetFrame();
  if (!frame || !context())
    return;
  // While this is set, the cache's Store refuses new frames, so the planes are not overwritten as
  // they are read below. Frames arriving meanwhile are dropped, not queued.
  frame_cache_.SetBusy(true);
  CefRefPtr<CefV8Context> ctx = context();
  // This can run as a plain task with no script on the stack, and array buffers can be created
  // only inside an entered context.
  ctx->Enter();
  // The page receives these by position: 0, width, height, the three strides, the Y, U and V
  // planes, then frameValue.
  CefV8ValueList values = {
      CefV8Value::CreateInt(0),
      CefV8Value::CreateInt(frame->width),
      CefV8Value::CreateInt(frame->height),
      CefV8Value::CreateInt(frame->yStride),
      CefV8Value::CreateInt(frame->uStride),
      CefV8Value::CreateInt(frame->vStride),
      cef_v8value_create_array_buffer2(frame->y.get(), frame->YSize()),
      cef_v8value_create_array_buffer2(frame->u.get(), frame->USize()),
      cef_v8value_create_array_buffer2(frame->v.get(), frame->VSize()),
      CefV8Value::CreateInt(frame->frameValue),
  };
  ctx->Exit();
  frame_cache_.SetBusy(false);
  invokeJSCallback("onReceivedVideoCaptureData", values);
}
// ---- tarn callback (tarn's threads) ----

void DevBridge::OnVideoFrame(int first,
                             const uint8_t* y,
                             const uint8_t* u,
                             const uint8_t* v,
                             int strideY,
                             int strideU,
                             int strideV,
                             int width,
                             int height,
                             int32_t frameValue) {
  // A false return means that the frame was malformed or came while the cache was busy; the page
  // is then not called for it.
  if (!frame_cache_.PutFrame(y, u, v, strideY, strideU, strideV, width, height, frameValue))
    return;
  if (CefCurrentlyOn(TID_RENDERER)) {
    DeliverFrame();
    return;
  }
  CefRefPtr<DevBridge> self(this);
  // The task carries no frame data. If two frames are stored before the first task runs, both
  // deliveries read the later one.
  CefPostTask(TID_RENDERER, [self] { self->DeliverFrame(); });
}
