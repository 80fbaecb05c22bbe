/*
 * Joins firmware, processor, memory and screen facts into one line of text and reports it as an
 * event. GetMachineInfo only sends what BuildMachineInfo returns, and the values are read afresh
 * on each call.
 */
#include "ceflib/common/util/machine_info.h"

#include <cstdio>

#include "base/os/machine_facts.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/system_info.h"

namespace util {
namespace {

constexpr char kBiosKey[] = "HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr char kCpuKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// The result code can be ignored: a failed read leaves the text untouched, so it stays empty.
std::string Value(const char* key, const char* name) {
  std::string out;
  comm::ReadRegistryValue(comm::RootKey::kLocalMachine, key, name, out);
  return out;
}

}  // namespace

std::string BuildMachineInfo() {
  const std::string family = Value(kBiosKey, "SystemFamily");
  const std::string maker = Value(kBiosKey, "SystemManufacturer");
  const std::string product = Value(kBiosKey, "SystemProductName");
  const std::string board_maker = Value(kBiosKey, "BaseBoardManufacturer");
  const std::string board = Value(kBiosKey, "BaseBoardProduct");
  const std::string board_version = Value(kBiosKey, "BaseBoardVersion");
  const std::string cpu = Value(kCpuKey, "ProcessorNameString");

  plat::MemoryStatus memory;
  plat::ReadMemoryStatus(&memory);
  // Whole MiB, rounded down: 8589934592 bytes give "8192MB".
  const std::string memory_text = std::to_string(memory.total_bytes / (1024 * 1024)) + "MB";
  char work_area[64];
  // This part brings its own leading "--", which is why none is added before it below.
  std::snprintf(work_area, sizeof(work_area), "--%dx%d", GetWorkAreaWidth(), GetWorkAreaHeight());

  // An empty value still keeps its separators, so the order of fields holds: without a family,
  // maker and product are joined by "----".
  return maker + "--" + family + "--" + product + "--" + board_maker + "--" + board + "--" +
         board_version + "--" + cpu + "--" + memory_text + work_area;
}

void GetMachineInfo() {
  SCString("cef_machine_info", BuildMachineInfo(), true);
}

}  // namespace util
