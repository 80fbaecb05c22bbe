/*
 * Supplies identifiers of the machine and the process, plus small system facts, as plain strings
 * and numbers. The getters fall back in a chain: a report id comes from the registered device id,
 * else the configured id, else the machine GUID, else the MAC address. Results that are kept live
 * in one shared record under one mutex. That mutex is not recursive, so a function must release it
 * before calling another one that takes it.
 */
#include "ceflib/common/util/identity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "base/os/machine_facts.h"
#include "base/os/machine_identity.h"
#include "base/os/work_area.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/disk_serial.h"

namespace util {
namespace {

// For the three string identifiers, an empty string means not known yet and leads to another
// attempt. The disk serial needs its own flag because empty is a valid final answer there.
struct Caches {
  std::mutex mutex;
  std::string guid_or_mac;
  std::string mac;
  std::string report_device_id;
  bool disk_serial_read = false;
  std::string disk_serial;
};

// The record is allocated once and not freed, so threads still running at exit can use it after
// static objects are destroyed.
Caches& Cached() {
  static Caches* caches = new Caches();
  return *caches;
}

}  // namespace

std::string GetMachineId() {
  std::string configured = GetConfigDeviceId();
  return configured.empty() ? GetMachineGuidOrMac() : configured;
}

std::string GetMachineGuidOrMac() {
  Caches& c = Cached();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.guid_or_mac.empty())
      return c.guid_or_mac;
  }
  // The lock is released here because ReadMacAddress takes the same mutex; holding it would
  // deadlock.
  std::string value = GetMachineGuid();
  if (value.empty())
    value = ReadMacAddress();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Another thread may have stored a value meanwhile. The first one stored wins, so both callers
  // return the same id.
  if (c.guid_or_mac.empty())
    c.guid_or_mac = value;
  return c.guid_or_mac;
}

std::string GetMachineGuid() {
  return ReadMachineGuid();
}

std::string ReadMachineGuid() {
  return ReadRegistryString("SOFTWARE\\Microsoft\\Cryptography", "MachineGuid");
}

std::string GetMacAddress() {
  return ReadMacAddress();
}

std::string ReadMacAddress() {
  Caches& c = Cached();
  // The lock is held during the read, so simultaneous first callers wait for one result.
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.mac.empty())
    c.mac = plat::MacAddress();
  return c.mac;
}

std::string GetDiskSerial() {
  return ReadDiskSerial();
}

std::string ReadDiskSerial() {
  Caches& c = Cached();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.disk_serial_read) {
    DiskSerialRecord record;
    std::memset(&record, 0, sizeof(record));
    ReadPhysicalDiskSerial(&record);
    // The length is bounded by the array, so a serial that fills it without a terminating zero is
    // still read correctly.
    c.disk_serial.assign(record.serial, strnlen(record.serial, sizeof(record.serial)));
    // Set even when the serial came back empty, so the disk is asked once until the caches are
    // reset.
    c.disk_serial_read = true;
  }
  return c.disk_serial;
}

std::string ReadRegistryString(const std::string& key_path, const std::string& value_name) {
  std::string value;
  if (!plat::ReadSystemValue(key_path, value_name, &value))
    return std::string();
  return value;
}

std::string GetNumericDeviceId() {
  std::string id = GetMachineId();
  if (id.size() >= 10)
    id = id.substr(id.size() - 10);
  // For example "aa-bb-cc-dd-ee-ff" is cut to "c-dd-ee-ff" and becomes "9500511522", since 'c' is
  // 99 and '-' is 45. Different ids can give the same digits. An id shorter than 10 characters
  // keeps its length.
  for (char& c : id) {
    if (c < '0' || c > '9')
      c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
  }
  return id;
}

std::string CreateGuidString() {
  try {
    boost::uuids::random_generator generator;
    boost::uuids::uuid id = generator();
    const uint8_t* b = id.data;
    // The cast comes before the shift because a byte of 0x80 or more, shifted by 24 as an int,
    // would not fit. Bytes 01 02 03 04 give 01020304.
    unsigned long data1 =
        (static_cast<unsigned long>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    unsigned data2 = (b[4] << 8) | b[5];
    unsigned data3 = (b[6] << 8) | b[7];
    char text[64];
    std::snprintf(text, sizeof(text), "%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", data1,
                  data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
  } catch (...) {
    return std::string();
  }
}

std::string GetProcessGuid() {
  static std::once_flag once;
  static std::string* guid = nullptr;
  // The GUID is made once even with competing threads; if creation failed, the empty string stays
  // for the whole process.
  std::call_once(once, [] { guid = new std::string(CreateGuidString()); });
  return *guid;
}

std::string GetReportDeviceId() {
  Caches& c = Cached();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.report_device_id.empty())
      return c.report_device_id;
  }
  // Runs without the lock because GetMachineId can reach functions that take it. A device id of 0
  // counts as not registered.
  int64_t device_id = GetDeviceId();
  std::string value = device_id != 0 ? std::to_string(device_id) : GetMachineId();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.report_device_id.empty())
    c.report_device_id = value;
  return c.report_device_id;
}

std::string GetOSVersion() {
  return plat::OsVersion();
}
std::string GetSystemVersion() {
  return plat::OsVersion();
}
std::string GetOSName() {
  return "Windows";
}

int GetWorkAreaWidth() {
  return plat::PrimaryWorkArea().width;
}
int GetWorkAreaHeight() {
  return plat::PrimaryWorkArea().height;
}

std::string GetUserAgent() {
  // The service keys its statistics on this exact template; only the version numbers are
  // this machine's.
  return "Mozilla/5.0 (Windows NT " + GetOSVersion() +
         "; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/78.0.3904.108 "
         "Safari/537.36 Cef/3904 " +
         GetConfigUserAgent() + "/" + GetConfigVersion() + " ";
}

bool HasSystemProxy() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty does not count as a proxy.
    if (value && *value)
      return true;
  }
  return false;
}

// The process GUID is not part of the record and survives this call.
void ResetIdentityCachesForTesting() {
  Caches& c = Cached();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.guid_or_mac.clear();
  c.mac.clear();
  c.report_device_id.clear();
  c.disk_serial_read = false;
  c.disk_serial.clear();
}

}  // namespace util
