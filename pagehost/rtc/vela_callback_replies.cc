// VelaCallback's reply handlers: the extension's answer ("msg" of its method reply) to one
// page-reply request becomes the one argument of the page's callback. An answer that is not
// a JSON object, or a member of another type than the answer's form has (a text "ret" in a
// volume answer, "data" an object, an element that is not an object), gives the handler's
// fallback value.
#include <memory>

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/json_read.h"
#include "include/cef_task.h"
#include "pagehost/rtc/device_array.h"
#include "pagehost/rtc/vela_callback.h"

namespace {

using Build = CefRefPtr<CefV8Value> (*)(const Json::Value* root);

// Logs |tag| with the answer and, on the renderer thread, calls |function| inside |context|
// with the value |build| makes of the parsed answer (null when it is not a JSON object).
void Answer(const char* tag,
            CefRefPtr<CefV8Value> function,
            CefRefPtr<CefV8Context> context,
            const std::string& answer,
            Build build) {
  util::SCString(tag, answer);
  if (!CefCurrentlyOn(TID_RENDERER))
    return;
  if (!function || !context)
    return;
  Json::Value root;
  const bool parsed = util::ParseJsonObject(answer, &root);
  if (!context->Enter())
    return;
  CefRefPtr<CefV8Value> value = build(parsed ? &root : nullptr);
  function->ExecuteFunction(nullptr, {value});
  context->Exit();
}

// A text member of a device; absent reads as "". False when it holds another type.
bool DeviceText(const Json::Value& device, const char* key, std::string* out) {
  const Json::Value& value = device[key];
  if (value.isNull())
    return true;
  if (!value.isString())
    return false;
  *out = value.asString();
  return true;
}

// "data": an array of {"devicename", "deviceid"}; absent or null gives []. "data" of
// another type, an element that is not an object or a member that is not text gives [].
CefRefPtr<CefV8Value> Devices(const Json::Value* root) {
  VelaDeviceList devices;
  const Json::Value* data = root ? &(*root)["data"] : nullptr;
  if (data && data->isArray()) {
    for (const Json::Value& element : *data) {
      VelaDevice device;
      if (!element.isObject() || !DeviceText(element, "devicename", &device[0]) ||
          !DeviceText(element, "deviceid", &device[1])) {
        devices.clear();
        break;
      }
      devices.push_back(device);
    }
  }
  return MakeDeviceArray(devices);
}

// "ret" as a 32-bit integer (absent reads as 0); |fallback| when it is not one.
template <int fallback>
CefRefPtr<CefV8Value> Integer(const Json::Value* root) {
  if (!root)
    return CefV8Value::CreateInt(fallback);
  const Json::Value& ret = (*root)["ret"];
  if (ret.isNull())
    return CefV8Value::CreateInt(0);
  return CefV8Value::CreateInt(ret.isInt() ? ret.asInt() : fallback);
}

// "ret" as text (absent reads as ""); the integer 0 when it is not text.
CefRefPtr<CefV8Value> Version(const Json::Value* root) {
  if (!root)
    return CefV8Value::CreateInt(0);
  const Json::Value& ret = (*root)["ret"];
  if (ret.isNull())
    return CefV8Value::CreateString("");
  return ret.isString() ? CefV8Value::CreateString(ret.asString()) : CefV8Value::CreateInt(0);
}

}  // namespace

void VelaCallback::getAudioRecordingDevices(CefRefPtr<CefV8Value> function,
                                            CefRefPtr<CefV8Context> context,
                                            std::string answer) {
  Answer("VelaCallback::getAudioRecordingDevices", function, context, answer, &Devices);
}

void VelaCallback::getVideoDevices(CefRefPtr<CefV8Value> function,
                                   CefRefPtr<CefV8Context> context,
                                   std::string answer) {
  Answer("VelaCallback::getVideoDevices", function, context, answer, &Devices);
}

void VelaCallback::getAudioPlaybackDevices(CefRefPtr<CefV8Value> function,
                                           CefRefPtr<CefV8Context> context,
                                           std::string answer) {
  Answer("VelaCallback::getAudioPlaybackDevices", function, context, answer, &Devices);
}

void VelaCallback::getAudioPlaybackVolume(CefRefPtr<CefV8Value> function,
                                          CefRefPtr<CefV8Context> context,
                                          std::string answer) {
  Answer("VelaCallback::getAudioPlaybackVolume", function, context, answer, &Integer<-2>);
}

void VelaCallback::getAudioRecordingVolume(CefRefPtr<CefV8Value> function,
                                           CefRefPtr<CefV8Context> context,
                                           std::string answer) {
  Answer("VelaCallback::getAudioRecordingVolume", function, context, answer, &Integer<-2>);
}

void VelaCallback::getVersion(CefRefPtr<CefV8Value> function,
                              CefRefPtr<CefV8Context> context,
                              std::string answer) {
  Answer("VelaCallback::getVersion", function, context, answer, &Version);
}

void VelaCallback::startHandDetect(CefRefPtr<CefV8Value> function,
                                   CefRefPtr<CefV8Context> context,
                                   std::string answer) {
  Answer("VelaCallback::startHandDetect", function, context, answer, &Integer<-1>);
}

void VelaCallback::stopHandDetect(CefRefPtr<CefV8Value> function,
                                  CefRefPtr<CefV8Context> context,
                                  std::string answer) {
  Answer("VelaCallback::stopHandDetect", function, context, answer, &Integer<-1>);
}
