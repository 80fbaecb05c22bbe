// The asynchronous and device-list page methods. With a forwarding wrapper the answer comes
// later, through the extension's reply to a page-reply request (VelaCallback's reply
// handlers); with an in-process wrapper the volumes answer at once and the device lists
// answer the page's function in a later renderer task. The mode is this bridge's wrapper: a
// bridge whose wrapper runs the engine here answers in process even while another bridge's
// channel is up.
#include <string>
#include <utility>

#include "ceflib/common/util/events.h"
#include "include/cef_task.h"
#include "pagehost/rtc/device_array.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_wrapper_process.h"

namespace {

std::string Tag(const std::string& method) {
  return "VelaBridge::" + method;
}

}  // namespace

// Yields null both when there is no wrapper and when the wrapper runs the engine in process, so
// null alone does not tell a caller that wrapper_ can be used. The pointer is borrowed from
// wrapper_, and callers use it only within the current call.
VelaWrapperProcess* VelaBridge::ForwardingWrapper() const {
  if (!wrapper_ || !wrapper_->IsForwarding())
    return nullptr;
  // A wrapper that reports forwarding but is of another class gives null here as well, and the
  // caller then takes its in-process branch.
  return dynamic_cast<VelaWrapperProcess*>(wrapper_);
}

// Delivers an already read device list to the page's function from a task of its own, so the
// function never runs inside the page method that asked for it. The task owns the moved list and
// holds a reference to the bridge until it has run.
void VelaBridge::PostDeviceList(CefRefPtr<CefV8Value> callback, VelaDeviceList devices) {
  CefRefPtr<VelaBridge> self(this);
  CefPostTask(TID_RENDERER, [self, callback, devices = std::move(devices)] {
    // The context is read when the task runs, not when it is posted. If the bridge has lost its
    // context in between, the answer is dropped.
    CefRefPtr<CefV8Context> context = self->m_v8Context;
    if (!callback || !context)
      return;
    if (!CefCurrentlyOn(TID_RENDERER) || !context->Enter())
      return;
    // The array is built only after Enter has succeeded, because CEF needs an entered context to
    // create arrays as well as to run functions.
    callback->ExecuteFunction(nullptr, {MakeDeviceArray(devices)});
    context->Exit();
  });
}

// Only a forwarding wrapper answers this method. With an in-process wrapper, or without an
// argument, the return value is left unset and the page's function is not called.
void VelaBridge::GetVersionAsync(VelaBridge& b, const Call& c) {
  VelaWrapperProcess* forwarding = b.ForwardingWrapper();
  if (!forwarding || c.arguments.empty())
    return;
  util::SCString(Tag("getVersionAsync"), "");
  forwarding->getVersionByJs(c.arguments[0], b.m_v8Context);
  c.retval = CefV8Value::CreateInt(-1);
}

// Shared body of the two volume methods. The member pointers choose the volume: request asks the
// extension program and hands over the page's function, while get reads the number directly.
void VelaBridge::AnswerVolume(const Call& c,
                              const char* forwarding_tag,
                              const char* tag,
                              PageReply request,
                              int (VelaWrapperBase::*get)()) {
  if (VelaWrapperProcess* forwarding = ForwardingWrapper()) {
    if (c.arguments.empty())
      return;
    util::SCString(Tag(forwarding_tag), "");
    (forwarding->*request)(c.arguments[0], m_v8Context);
    // Here -1 only marks that the volume comes later through the page's function; it is not a
    // volume.
    c.retval = CefV8Value::CreateInt(-1);
    return;
  }
  // The in-process answer is the return value itself. Arguments are not looked at on this path, so
  // a function passed by the page is not called.
  const int volume = (wrapper_->*get)();
  c.retval = CefV8Value::CreateInt(volume);
  util::SCString(Tag(tag), std::to_string(volume));
}

void VelaBridge::GetAudioPlaybackVolumeAsync(VelaBridge& b, const Call& c) {
  b.AnswerVolume(c, "getAudioPlaybackVolumeByJs", "getAudioPlaybackVolumeAsync",
                 &VelaWrapperProcess::getAudioPlaybackVolumeByJs,
                 &VelaWrapperBase::getAudioPlaybackVolume);
}

void VelaBridge::GetAudioRecordingVolumeAsync(VelaBridge& b, const Call& c) {
  b.AnswerVolume(c, "getAudioRecordingVolumeAsync", "getAudioRecordingVolumeAsync",
                 &VelaWrapperProcess::getAudioRecordingVolumeByJs,
                 &VelaWrapperBase::getAudioRecordingVolume);
}

// Shared body of the three device-list methods, with three outcomes: a forwarded request, a list
// returned at once, or a list posted to the page's function. at_once decides only the in-process
// call without arguments; GetAudioPlaybackDevices passes true and gets the list back, the other
// two pass false and get nothing.
void VelaBridge::AnswerDeviceList(const Call& c,
                                  const char* method,
                                  PageReply request,
                                  VelaDeviceList (VelaWrapperBase::*get)(),
                                  bool at_once) {
  if (VelaWrapperProcess* forwarding = ForwardingWrapper()) {
    if (c.arguments.empty())
      return;
    util::SCString(Tag(std::string(method) + "ByJs"), "");
    (forwarding->*request)(c.arguments[0], m_v8Context);
    // Unlike the volume methods, a forwarded list request sets no return value.
    return;
  }
  if (c.arguments.empty()) {
    if (!at_once)
      return;
    const VelaDeviceList devices = (wrapper_->*get)();
    c.retval = MakeDeviceArray(devices);
    util::SCString(Tag(method), std::to_string(devices.size()));
    return;
  }
  if (!event_loop_ || !c.arguments[0]->IsFunction())
    return;
  util::SCString(Tag(method), "run in eventloop");
  // The list is read now, during the page's call; only its delivery waits. A device change between
  // this line and the task does not show in the answer.
  PostDeviceList(c.arguments[0], (wrapper_->*get)());
}

void VelaBridge::GetAudioPlaybackDevices(VelaBridge& b, const Call& c) {
  b.AnswerDeviceList(c, "getAudioPlaybackDevices", &VelaWrapperProcess::getAudioPlaybackDevicesByJs,
                     &VelaWrapperBase::getAudioPlaybackDevices, true);
}

void VelaBridge::GetAudioRecordingDevices(VelaBridge& b, const Call& c) {
  b.AnswerDeviceList(c, "getAudioRecordingDevices",
                     &VelaWrapperProcess::getAudioRecordingDevicesByJs,
                     &VelaWrapperBase::getAudioRecordingDevices, false);
}

void VelaBridge::GetVideoDevices(VelaBridge& b, const Call& c) {
  b.AnswerDeviceList(c, "getVideoDevices", &VelaWrapperProcess::getVideoDevicesByJs,
                     &VelaWrapperBase::getVideoDevices, false);
}

// Shared body of the three device setters. It calls through the base class, so one path serves
// both forwarding and in-process wrappers.
void VelaBridge::SelectDevice(const Call& c,
                              const char* method,
                              int (VelaWrapperBase::*set)(std::string)) {
  // Without the id: the count failure of every page method.
  if (c.arguments.empty()) {
    util::SCString(Tag(method) + "_fail", "");
    c.retval = CefV8Value::CreateInt(-1);
    return;
  }
  if (!event_loop_)
    return;
  const std::string device_id = c.arguments[0]->GetStringValue().ToString();
  if (!ForwardingWrapper())
    util::SCString(Tag(method), "run in eventloop");
  (wrapper_->*set)(device_id);
  // The setter's own result is not read, so 0 tells the page that the id was handed to the
  // wrapper, not that the device was switched.
  c.retval = CefV8Value::CreateInt(0);
  util::SCString(Tag(method), device_id);
}

void VelaBridge::SetAudioPlaybackDevice(VelaBridge& b, const Call& c) {
  b.SelectDevice(c, "setAudioPlaybackDevice", &VelaWrapperBase::setAudioPlaybackDevice);
}

void VelaBridge::SetAudioRecordingDevice(VelaBridge& b, const Call& c) {
  b.SelectDevice(c, "setAudioRecordingDevice", &VelaWrapperBase::setAudioRecordingDevice);
}

void VelaBridge::SetVideoDevice(VelaBridge& b, const Call& c) {
  b.SelectDevice(c, "setVideoDevice", &VelaWrapperBase::setVideoDevice);
}
