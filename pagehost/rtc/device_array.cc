/*
 * Copies a native device list into script objects, each entry holding the name at index 0 and the
 * id at index 1.
 */
#include "pagehost/rtc/device_array.h"

CefRefPtr<CefV8Value> MakeDeviceArray(const VelaDeviceList& devices) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(devices.size()));
  // A failed creation is passed on as null, so callers must check the result.
  if (!array)
    return array;
  for (size_t i = 0; i < devices.size(); ++i) {
    CefRefPtr<CefV8Value> device = CefV8Value::CreateObject(nullptr, nullptr);
    if (device) {
      device->SetValue("devicename", CefV8Value::CreateString(devices[i][0]),
                       V8_PROPERTY_ATTRIBUTE_NONE);
      device->SetValue("deviceid", CefV8Value::CreateString(devices[i][1]),
                       V8_PROPERTY_ATTRIBUTE_NONE);
    }
    array->SetValue(static_cast<int>(i), device);
  }
  return array;
}
