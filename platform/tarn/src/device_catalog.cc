/*
 * Builds the device list anew on each call: the built-in fake device of the asked kind, then the
 * matching items of the extra devices setting. IsListed searches that same list, and CopyEntry
 * hands one entry over to a caller's fixed buffers.
 */
#include "platform/tarn/src/device_catalog.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/tarn/src/test_switches.h"

namespace tarn {

const char kFakeCameraId[] = "fake-cam-0";
const char kFakeMicrophoneId[] = "fake-mic-0";
const char kFakeSpeakerId[] = "fake-spk-0";

namespace {

const char* KindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kCamera:
      return "camera";
    case DeviceKind::kMicrophone:
      return "microphone";
    case DeviceKind::kSpeaker:
      return "speaker";
  }
  return "";
}

DeviceEntry FakeDevice(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kCamera:
      return {kFakeCameraId, "Fake Camera"};
    case DeviceKind::kMicrophone:
      return {kFakeMicrophoneId, "Fake Microphone"};
    case DeviceKind::kSpeaker:
      return {kFakeSpeakerId, "Fake Speaker"};
  }
  return {};
}

void CopyText(const std::string& text, char* out, size_t size) {
  // One byte is kept for the terminator, so a 200-byte id going into 128 bytes is cut to 127. A
  // size of 0 would wrap around here.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

std::vector<DeviceEntry> ListDevices(DeviceKind kind) {
  std::vector<DeviceEntry> devices{FakeDevice(kind)};
  std::stringstream extra(ExtraDevicesSetting());
  std::string item;
  const std::string prefix = std::string(KindName(kind)) + ":";
  while (std::getline(extra, item, ';')) {
    // For cameras the prefix is 7 characters long; "camera:c1=Door" has its '=' at position 9 and
    // gives id "c1" and name "Door".
    if (item.compare(0, prefix.size(), prefix) != 0)
      continue;
    size_t equals = item.find('=', prefix.size());
    // An item without '=' or with an empty id is skipped; an empty name is accepted.
    if (equals == std::string::npos || equals == prefix.size())
      continue;
    devices.push_back(
        {item.substr(prefix.size(), equals - prefix.size()), item.substr(equals + 1)});
  }
  return devices;
}

bool IsListed(DeviceKind kind, const std::string& id) {
  auto devices = ListDevices(kind);
  return std::any_of(devices.begin(), devices.end(),
                     [&](const DeviceEntry& d) { return d.id == id; });
}

void CopyEntry(const DeviceEntry& entry, char name[1024], char id[128]) {
  CopyText(entry.name, name, 1024);
  CopyText(entry.id, id, 128);
}

}  // namespace tarn
