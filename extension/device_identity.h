// The ids the extension names the machine with, in the child processes' order: the
// registered device id, then an id configured by hand, then the machine GUID, then the MAC
// address. The disk serial is never used here.
#pragma once

#include <string>

// The id of the reports and of the real-time engine's log context: the registered device
// id (device_config.json) in decimal, else GetDeviceId(). Cached once known.
std::string GetReportDeviceId();
// The web id of the page view and the crash keys: config "deviceid", else the machine
// GUID, else the MAC address.
std::string GetDeviceId();
