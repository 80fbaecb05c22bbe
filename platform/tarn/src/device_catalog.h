// The devices the manager lists: one fake device of each kind, followed by the entries of
// TARN_EXTRA_DEVICES (list entries only: they cannot be started unless they repeat a fake
// device's id).
#pragma once

#include <string>
#include <vector>

namespace tarn {

enum class DeviceKind { kCamera, kMicrophone, kSpeaker };

struct DeviceEntry {
  std::string id;
  std::string name;
};

extern const char kFakeCameraId[];
extern const char kFakeMicrophoneId[];
extern const char kFakeSpeakerId[];

std::vector<DeviceEntry> ListDevices(DeviceKind kind);
bool IsListed(DeviceKind kind, const std::string& id);

// Copies |entry| into the caller's zero-terminated buffers, cutting overlong texts.
void CopyEntry(const DeviceEntry& entry, char name[1024], char id[128]);

}  // namespace tarn
