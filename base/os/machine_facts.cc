/*
 * Gathers hardware and system facts by parsing text from /proc, /sys and the PCI name list, by
 * asking the processor through CPUID, and from uname. Small helpers cut single values out of the
 * text, and the public functions choose the source and its fallback. ReadSystemValue maps
 * registry-style names to such sources; its processor name comes from /proc/cpuinfo even where
 * CpuBrandString would use CPUID. What is read is not cached, so each call goes to its source
 * again.
 */
#include "base/os/machine_facts.h"

#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include "base/common/text.h"
#include "base/os/machine_identity.h"
#include "base/os/sys_path.h"

namespace plat {
namespace {

// "Key:   1234 kB" → bytes.
bool MeminfoBytes(const std::string& text, const std::string& key, uint64_t* out) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a key cannot match a longer one that begins with it.
    if (line.compare(0, key.size() + 1, key + ":") != 0)
      continue;
    std::istringstream fields(line.substr(key.size() + 1));
    uint64_t value = 0;
    std::string unit;
    if (!(fields >> value))
      return false;
    fields >> unit;
    *out = unit == "kB" ? value * 1024 : value;
    return true;
  }
  return false;
}

std::string CpuinfoModelName() {
  std::string text;
  if (!ReadSysFile("/proc/cpuinfo", &text, 4 << 20))
    return std::string();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 10, "model name") != 0)
      continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    // The first entry that has a colon decides; one with only blanks after it gives an empty name.
    size_t begin = line.find_first_not_of(" \t", colon + 1);
    return begin == std::string::npos ? std::string() : line.substr(begin);
  }
  return std::string();
}

// "0x10de\n" → "10de".
std::string HexId(const std::string& text) {
  std::string id = plat::Lower(text);
  if (id.compare(0, 2, "0x") == 0)
    id = id.substr(2);
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
    id.pop_back();
  return id;
}

// Vendor and device names from the hwdata list: "vvvv  Vendor" and "\tdddd  Device".
bool LookUpPciName(const std::string& pci_ids,
                   const std::string& vendor,
                   const std::string& device,
                   std::string* vendor_name,
                   std::string* device_name) {
  std::istringstream in(pci_ids);
  std::string line;
  bool in_vendor = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] != '\t') {
      // The next unindented line ends the wanted vendor's block, so the rest of the list is not
      // read.
      if (in_vendor)
        break;
      // More than 6 characters means four digits, two blanks and at least one character of a name.
      if (line.size() > 6 && line[4] == ' ' && plat::Lower(line.substr(0, 4)) == vendor) {
        // An id followed only by blanks names nothing.
        const size_t name = line.find_first_not_of(' ', 4);
        if (name != std::string::npos) {
          in_vendor = true;
          *vendor_name = line.substr(name);
        }
      }
      continue;
    }
    // Lines with two tabs are subsystem entries below a device, not devices.
    if (!in_vendor || line.size() < 7 || line[1] == '\t')
      continue;
    if (line[5] == ' ' && plat::Lower(line.substr(1, 4)) == device) {
      const size_t name = line.find_first_not_of(' ', 5);
      if (name != std::string::npos) {
        *device_name = line.substr(name);
        return true;
      }
    }
  }
  // True with device_name untouched when the vendor is listed but the device is not;
  // DisplayAdapterNames tests for that empty name.
  return in_vendor;
}

// Gives keys one form for comparison: "HARDWARE/Description/" becomes "hardware\description".
std::string NormalizedKey(std::string key) {
  std::replace(key.begin(), key.end(), '/', '\\');
  while (!key.empty() && key.back() == '\\')
    key.pop_back();
  return plat::Lower(key);
}

}  // namespace

bool ReadMemoryStatus(MemoryStatus* out) {
  *out = MemoryStatus();
  std::string text;
  if (!ReadSysFile("/proc/meminfo", &text))
    return false;
  // Filled in locally, so the caller's struct keeps its zeros unless MemTotal was read.
  MemoryStatus status;
  if (!MeminfoBytes(text, "MemTotal", &status.total_bytes))
    return false;
  // MemFree stands in where the kernel does not report MemAvailable; with neither, the value stays
  // 0.
  if (!MeminfoBytes(text, "MemAvailable", &status.available_bytes))
    MeminfoBytes(text, "MemFree", &status.available_bytes);
  *out = status;
  return true;
}

std::string BrandFromRegisters(const uint32_t regs[12]) {
  // One byte more than the text, because a brand that fills all 48 bytes brings no zero of its
  // own.
  char buf[49];
  std::memcpy(buf, regs, 48);
  buf[48] = '\0';
  const char* p = buf;
  while (*p == ' ')
    ++p;
  return std::string(p);
}

std::string CpuBrandString() {
#if defined(__x86_64__) || defined(__i386__)
  // The highest extended leaf the processor offers. All three brand leaves must exist, so it has
  // to reach the last one, 0x80000004.
  unsigned max_leaf = __get_cpuid_max(0x80000000, nullptr);
  if (max_leaf >= 0x80000004) {
    uint32_t regs[12];
    for (unsigned i = 0; i < 3; ++i) {
      unsigned a, b, c, d;
      // Leaf number i fills regs[4i] to regs[4i + 3]; the last one, 0x80000004, fills 8 to 11.
      // BrandFromRegisters relies on this order, since it copies the array as plain bytes.
      __cpuid(0x80000002 + i, a, b, c, d);
      regs[i * 4] = a;
      regs[i * 4 + 1] = b;
      regs[i * 4 + 2] = c;
      regs[i * 4 + 3] = d;
    }
    return BrandFromRegisters(regs);
  }
#endif
  return CpuinfoModelName();
}

std::vector<std::string> DisplayAdapterNames() {
  std::vector<std::string> names;
  std::string pci_ids;
  // The second location is read only when the first one fails.
  bool have_ids = ReadSysFile("/usr/share/hwdata/pci.ids", &pci_ids, 16 << 20) ||
                  ReadSysFile("/usr/share/misc/pci.ids", &pci_ids, 16 << 20);
  const std::string root = "/sys/bus/pci/devices/";
  for (const std::string& address : ListSysDir(root)) {
    // "0x030000" becomes "030000", hence the six digits tested below.
    std::string klass = HexId(ReadSysLine(root + address + "/class"));
    // Class 0x03xxxx: display controllers (VGA, XGA, 3D, other).
    if (klass.size() != 6 || klass.compare(0, 2, "03") != 0)
      continue;
    std::string vendor = HexId(ReadSysLine(root + address + "/vendor"));
    std::string device = HexId(ReadSysLine(root + address + "/device"));
    std::string vendor_name, device_name;
    // An adapter missing from the list is still reported, by its ids, so the result has one entry
    // for each display controller.
    if (have_ids && LookUpPciName(pci_ids, vendor, device, &vendor_name, &device_name) &&
        !device_name.empty())
      names.push_back(vendor_name + " " + device_name);
    else
      names.push_back("PCI device " + vendor + ":" + device);
  }
  return names;
}

bool ReadSystemValue(const std::string& key, const std::string& value, std::string* out) {
  static const std::map<std::string, std::string> kBios = {
      {"SystemManufacturer", "sys_vendor"}, {"SystemProductName", "product_name"},
      {"SystemFamily", "product_family"},   {"BaseBoardManufacturer", "board_vendor"},
      {"BaseBoardProduct", "board_name"},   {"BaseBoardVersion", "board_version"},
  };
  std::string k = NormalizedKey(key);
  if (k == "hardware\\description\\system\\bios") {
    // Value names must match in case, unlike the key, which was lower-cased above.
    auto it = kBios.find(value);
    if (it == kBios.end())
      return false;
    std::string text;
    if (!ReadSysFile("/sys/class/dmi/id/" + it->second, &text, 64 * 1024))
      return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    *out = text;
    return true;
  }
  if (k == "software\\microsoft\\cryptography" && value == "MachineGuid") {
    std::string guid = MachineGuid();
    if (guid.empty())
      return false;
    *out = guid;
    return true;
  }
  if (k == "hardware\\description\\system\\centralprocessor\\0" && value == "ProcessorNameString") {
    std::string name = CpuinfoModelName();
    if (name.empty())
      return false;
    *out = name;
    return true;
  }
  return false;
}

// Reads up to three dotted numbers and stops at the first character that does not fit:
// "6.8.0-45-generic" gives "6.8.0" and "6.10-rc3" gives "6.10.0".
std::string VersionFromRelease(const std::string& release) {
  unsigned long numbers[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3 && pos < release.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(release[pos])))
      break;
    size_t end = pos;
    while (end < release.size() && std::isdigit(static_cast<unsigned char>(release[end])))
      ++end;
    // Only the first nine digits of a run are converted, so the number cannot overflow even a
    // 32-bit unsigned long; end still moves past the whole run.
    numbers[i] =
        std::strtoul(release.substr(pos, std::min<size_t>(end - pos, 9)).c_str(), nullptr, 10);
    if (end >= release.size() || release[end] != '.')
      break;
    pos = end + 1;
  }
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
         std::to_string(numbers[2]);
}

std::string OsVersion() {
  struct utsname name;
  if (::uname(&name) != 0)
    return "0.0.0";
  return VersionFromRelease(name.release);
}

}  // namespace plat
