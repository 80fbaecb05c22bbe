/*
 * Checks the machine description gathered from files under /proc, /sys and the PCI name list,
 * using a fixture root in place of the real system. Each test writes just the files it needs and
 * then builds the record or calls a collector directly. A source that is absent must give an empty
 * or zero field and not an error.
 */
#include "ceflib/common/util/system_info.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// A Windows registry path. ReadRegistryValue answers its SystemFamily value from the DMI file
// product_family.
const char kBios[] = "HARDWARE\\DESCRIPTION\\System\\BIOS";

// Callers give the device id with its 0x prefix; the newline that ends such a file is added here,
// so the reader has to strip it.
void AddAdapter(const testsupport::SysRoot& root,
                const std::string& address,
                const std::string& device) {
  std::string base = "/sys/bus/pci/devices/" + address;
  root.WriteFile(base + "/class", "0x030000\n");
  root.WriteFile(base + "/vendor", "0x8086\n");
  root.WriteFile(base + "/device", device + "\n");
}

TEST(SystemInfoTest, RecordFromAFixtureMachine) {
  testsupport::SysRoot root;
  root.WriteFile("/proc/meminfo", "MemTotal:        8388608 kB\nMemAvailable:    2097152 kB\n");
  root.WriteFile("/usr/share/hwdata/pci.ids", "8086  Intel Corporation\n\t3e92  UHD 630\n");
  AddAdapter(root, "0000:00:02.0", "0x3e92");
  root.WriteFile("/sys/class/dmi/id/sys_vendor", "Dell Inc.\n");
  root.WriteFile("/sys/class/dmi/id/product_name", "XPS 13 9380\n");
  comm::SystemInfo info;
  // Kilobytes become megabytes: 8388608 / 1024 = 8192.
  EXPECT_EQ(info.total_memory, 8192u);
  EXPECT_EQ(info.GetDisplayAdapter(), "Intel Corporation UHD 630");
  EXPECT_EQ(info.GetManufacturer(), "Dell Inc.");
  EXPECT_EQ(info.GetProductName(), "XPS 13 9380");
  // The fixture supplies no processor data, so only the form is checked: not empty and without a
  // leading space.
  EXPECT_FALSE(info.GetCpuName().empty());
  EXPECT_NE(info.GetCpuName()[0], ' ');
}

TEST(SystemInfoTest, MissingSourcesGiveEmptyFields) {
  testsupport::SysRoot root;  // no /proc/meminfo, no PCI devices, no DMI folder
  comm::SystemInfo info;
  EXPECT_EQ(info.total_memory, 0u);
  EXPECT_EQ(info.GetDisplayAdapter(), "");
  EXPECT_EQ(info.GetManufacturer(), "");
  EXPECT_EQ(info.GetProductName(), "");
}

// No pci.ids is written here, so each adapter falls back to its numeric ids. The third adapter is
// dropped, and the first two are joined by ';' in address order.
TEST(SystemInfoTest, DisplayAdaptersJoinAtMostTwo) {
  struct Case {
    int adapters;
    const char* expected;
  } cases[] = {
      {0, ""},
      {1, "PCI device 8086:0001"},
      {2, "PCI device 8086:0001;PCI device 8086:0002"},
      {3, "PCI device 8086:0001;PCI device 8086:0002"},
  };
  for (const Case& c : cases) {
    testsupport::SysRoot root;
    for (int i = 1; i <= c.adapters; ++i)
      AddAdapter(root, "0000:0" + std::to_string(i) + ":00.0", "0x000" + std::to_string(i));
    EXPECT_EQ(comm::SystemInfo::CollectDisplayAdapters(), c.expected) << c.adapters;
  }
}

// The limit leaves out the trailing newline: 259 bytes are returned, 260 are refused. An empty
// value still counts as a success.
TEST(SystemInfoTest, RegistryValuesUpTo259Bytes) {
  struct Case {
    size_t length;
    int result;
  } cases[] = {{0, 1}, {12, 1}, {259, 1}, {260, 0}, {300, 0}};
  for (const Case& c : cases) {
    testsupport::SysRoot root;
    std::string value(c.length, 'v');
    root.WriteFile("/sys/class/dmi/id/product_family", value + "\n");
    std::string out = "before";
    EXPECT_EQ(comm::ReadRegistryValue(comm::RootKey::kLocalMachine, kBios, "SystemFamily", out),
              c.result)
        << c.length;
    // On failure the output keeps its earlier text, so callers must go by the result.
    EXPECT_EQ(out, c.result ? value : "before") << c.length;
  }
  std::string out = "before";
  EXPECT_EQ(comm::ReadRegistryValue(comm::RootKey::kCurrentUser, kBios, "SystemFamily", out), 0);
  EXPECT_EQ(out, "before");
}

TEST(SystemInfoTest, GetSystemInfoIsBuiltOnce) {
  testsupport::SysRoot root;
  const comm::SystemInfo& first = comm::GetSystemInfo();
  // Compares addresses, since equal contents would not prove a single object. That one record is
  // kept, which is why the other tests construct their own SystemInfo for each fixture.
  EXPECT_EQ(&first, &comm::GetSystemInfo());
}

}  // namespace
