// Facts about the machine for reports and the GPU block list: memory, processor name,
// display adapters, firmware (DMI) values and the kernel version. File-backed facts are
// read through sysPath, so a fixture tree stands in for the machine in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct MemoryStatus {
  uint64_t total_bytes = 0;      // MemTotal of /proc/meminfo
  uint64_t available_bytes = 0;  // MemAvailable
};
// False (and zeros) when /proc/meminfo cannot be read or lacks MemTotal.
bool ReadMemoryStatus(MemoryStatus* out);

// The processor brand string from CPUID leaves 0x80000002..4, leading blanks skipped; the
// "model name" of /proc/cpuinfo where the processor has no brand leaves.
std::string CpuBrandString();
// The brand text laid out in 48 bytes (EAX, EBX, ECX, EDX of each leaf): leading blanks
// skipped, cut at the first zero byte.
std::string BrandFromRegisters(const uint32_t regs[12]);

// Names of the display adapters (PCI class 0x03) under /sys/bus/pci/devices, in the order
// of their bus addresses. Names come from the hwdata PCI list ("vendor device"), else
// "PCI device vvvv:dddd".
std::vector<std::string> DisplayAdapterNames();

// The firmware and processor values the client asks for by their registry names:
// under "HARDWARE\DESCRIPTION\System\BIOS" SystemManufacturer, SystemProductName,
// SystemFamily, BaseBoardManufacturer, BaseBoardProduct, BaseBoardVersion (from
// /sys/class/dmi/id); under "HARDWARE\DESCRIPTION\System\CentralProcessor\0"
// ProcessorNameString ("model name" of /proc/cpuinfo); under
// "SOFTWARE\Microsoft\Cryptography" MachineGuid (the derived MachineGuid). Either
// separator works in the key.
// False for any other key or value, or when the source cannot be read.
bool ReadSystemValue(const std::string& key, const std::string& value, std::string* out);

// The first three numbers of uname's release as "a.b.c" (missing ones are 0).
std::string OsVersion();
std::string VersionFromRelease(const std::string& release);

}  // namespace plat
