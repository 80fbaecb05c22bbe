/*
 * Collects memory size, processor name, display adapters, maker and model into one record. The
 * constructor does all the reading, and GetSystemInfo builds a single shared instance on first
 * use, so later hardware changes do not show in it.
 */
#include "ceflib/common/util/system_info.h"

#include <vector>

#include "base/os/machine_facts.h"

namespace comm {
namespace {
const char kBiosKey[] = "HARDWARE\\DESCRIPTION\\System\\BIOS";
// A value is read into a 260-byte buffer with its terminating zero.
constexpr size_t kValueBufferSize = 260;
}  // namespace

SystemInfo::SystemInfo() {
  plat::MemoryStatus memory;
  // Bytes become whole MiB: 8589934592 gives 8192. On failure the field keeps its 0.
  if (plat::ReadMemoryStatus(&memory))
    total_memory = memory.total_bytes / 1048576;
  cpu_name_ = CCPU().GetBrandString();
  display_adapter_ = CollectDisplayAdapters();
  ReadRegistryValue(RootKey::kLocalMachine, kBiosKey, "SystemManufacturer", manufacturer_);
  ReadRegistryValue(RootKey::kLocalMachine, kBiosKey, "SystemProductName", product_name_);
}

std::string SystemInfo::CollectDisplayAdapters() {
  std::vector<std::string> names = plat::DisplayAdapterNames();
  std::string result;
  if (!names.empty())
    result = names[0];
  // Third and later adapters are left out; two adapters A and B give "A;B".
  if (names.size() > 1)
    result += ";" + names[1];
  return result;
}

const SystemInfo& GetSystemInfo() {
  static const SystemInfo* info = new SystemInfo();
  return *info;
}

std::string CCPU::GetBrandString() {
  return plat::CpuBrandString();
}

int ReadRegistryValue(RootKey root,
                      const std::string& sub_key,
                      const std::string& value_name,
                      std::string& out) {
  // Only the local machine root is served; kCurrentUser gets 0 at once.
  if (root != RootKey::kLocalMachine)
    return 0;
  std::string value;
  if (!plat::ReadSystemValue(sub_key, value_name, &value))
    return 0;
  // One byte is counted for the terminating zero, so 259 bytes pass and 260 are refused. The
  // length is tested before the cut at the first zero byte.
  if (value.size() + 1 > kValueBufferSize)
    return 0;
  out = value.substr(0, value.find('\0'));
  return 1;
}

}  // namespace comm
