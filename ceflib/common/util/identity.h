// Identifiers of the machine and of this run, and a few facts about the system, for
// reports, device registration, updates and the child processes. The machine GUID, MAC
// address and disk serial are application-specific derivations (plat), never the raw
// values. Every function may be called from any thread and never throws.
#pragma once

#include <string>

namespace util {

// Config "deviceid" when set, else GetMachineGuidOrMac().
std::string GetMachineId();
// Cached: the machine GUID, else the MAC address (a result that stayed empty is retried).
std::string GetMachineGuidOrMac();
// The machine GUID (8-4-4-4-12, lower case), read each time; empty when there is none.
std::string GetMachineGuid();
std::string ReadMachineGuid();
// Cached: the first operational interface's address "aa-bb-cc-dd-ee-ff", or "unknown".
std::string GetMacAddress();
std::string ReadMacAddress();
// The disk serial (read once per process); empty when none was accepted.
std::string GetDiskSerial();
std::string ReadDiskSerial();
// A machine value by its registry key and name (see plat::ReadSystemValue; the
// Cryptography MachineGuid answers the machine GUID); empty when missing.
std::string ReadRegistryString(const std::string& key_path, const std::string& value_name);
// Up to 10 digits from the machine id: its last 10 characters, every non-digit replaced by
// the last digit of its character code.
std::string GetNumericDeviceId();
// A new random GUID as "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X"; empty on failure.
std::string CreateGuidString();
// The GUID made on the first call in this process.
std::string GetProcessGuid();
// Cached: the registered device id in decimal when there is one, else the machine id.
std::string GetReportDeviceId();
// The first three numbers of the kernel release, "a.b.c".
std::string GetOSVersion();
std::string GetSystemVersion();
// The platform name the service expects.
std::string GetOSName();
int GetWorkAreaWidth();
int GetWorkAreaHeight();
// The browser user agent the service expects, with this system's version and the
// configured "user_agent" and "version"; ends with one blank.
std::string GetUserAgent();
// Whether the environment names a proxy (http_proxy, https_proxy or all_proxy, either case).
bool HasSystemProxy();

// Forgets the cached identifiers, so tests can change the machine under them.
void ResetIdentityCachesForTesting();

}  // namespace util
