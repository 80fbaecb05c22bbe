// The device array a page receives for a device list: one object per device, in list
// order, with the string properties "devicename" and "deviceid". Made inside the caller's
// entered context (renderer thread).
#pragma once

#include "include/cef_v8.h"
#include "liveclass/rtc/vela_wrapper_base.h"

CefRefPtr<CefV8Value> MakeDeviceArray(const VelaDeviceList& devices);
