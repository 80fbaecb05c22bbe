#include "extension/device_identity.h"

#include "ceflib/common/util/identity.h"

// The common identity functions already choose in this order; the extension names them
// as its own callers expect.
std::string GetReportDeviceId() {
  return util::GetReportDeviceId();
}

std::string GetDeviceId() {
  return util::GetMachineId();
}
