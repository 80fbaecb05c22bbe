// Reads an engine device collection into a device list: both engine wrappers list their
// playback, recording and video devices through it.
#pragma once

#include <string>

#include "liveclass/rtc/vela_wrapper_base.h"
#include "velartc/vela_devices.h"

// Appends each device of |collection| (name, id) to *list in the collection's order, and
// each name followed by ";" to *names. The count is asked again before every step. Each
// 512-byte buffer is cleared before the engine fills it and ends in a zero byte whatever
// the engine wrote. Neither releases the collection.
void ReadDeviceCollection(velartc::IDeviceCollection* collection,
                          VelaDeviceList* list,
                          std::string* names);
