#include "base/os/machine_facts.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/machine_identity.h"
#include "tests/support/temp_dir.h"

namespace {

const char kPciIds[] =
    "# pci.ids fixture\n"
    "10de  NVIDIA Corporation\n"
    "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
    "\t\t1043 8613  subsystem line\n"
    "8086  Intel Corporation\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "\t1533  I210 Gigabit Network Connection\n"
    "C 03  Display controller\n";

void AddPciDevice(const testsupport::SysRoot& root,
                  const std::string& address,
                  const std::string& klass,
                  const std::string& vendor,
                  const std::string& device) {
  std::string base = "/sys/bus/pci/devices/" + address;
  root.WriteFile(base + "/class", klass + "\n");
  root.WriteFile(base + "/vendor", vendor + "\n");
  root.WriteFile(base + "/device", device + "\n");
}

TEST(MachineFactsTest, Memory) {
  testsupport::SysRoot root;
  plat::MemoryStatus status;
  EXPECT_FALSE(plat::ReadMemoryStatus(&status));
  root.WriteFile("/proc/meminfo",
                 "MemTotal:        8388608 kB\nMemFree:          100000 kB\n"
                 "MemAvailable:    2097152 kB\n");
  ASSERT_TRUE(plat::ReadMemoryStatus(&status));
  EXPECT_EQ(status.total_bytes, 8ull << 30);
  EXPECT_EQ(status.available_bytes, 2ull << 30);
}

TEST(MachineFactsTest, DisplayAdapters) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> devices;  // address, class, vendor, device
    std::vector<std::string> expected;
  } cases[] = {
      {"none", {}, {}},
      {"one",
       {{"0000:00:02.0", "0x030000", "0x8086", "0x3e92"},
        {"0000:00:1f.6", "0x020000", "0x8086", "0x1533"}},
       {"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]"}},
      {"three in bus order",
       {{"0000:01:00.0", "0x030200", "0x10de", "0x1c82"},
        {"0000:00:02.0", "0x030000", "0x8086", "0x3e92"},
        {"0000:02:00.0", "0x038000", "0x1234", "0xabcd"}},
       {"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]",
        "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]", "PCI device 1234:abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SysRoot root;
    root.WriteFile("/usr/share/hwdata/pci.ids", kPciIds);
    for (const auto& d : c.devices)
      AddPciDevice(root, d[0], d[1], d[2], d[3]);
    EXPECT_EQ(plat::DisplayAdapterNames(), c.expected);
  }
}

// A hand-edited or damaged list may carry an id with nothing after it but blanks; such a
// line names nothing, and the adapter keeps its ids.
TEST(MachineFactsTest, DisplayAdaptersWithBlankNamesInTheList) {
  testsupport::SysRoot root;
  root.WriteFile("/usr/share/hwdata/pci.ids",
                 "1af4   \n"
                 "\t1050  Virtio 1.0 GPU\n"
                 "1234  Technical Corp.\n"
                 "\t1111   \n"
                 "\t1111  Bochs\n");
  AddPciDevice(root, "0000:00:01.0", "0x030000", "0x1af4", "0x1050");
  AddPciDevice(root, "0000:00:02.0", "0x030000", "0x1234", "0x1111");
  EXPECT_EQ(plat::DisplayAdapterNames(),
            (std::vector<std::string>{"PCI device 1af4:1050", "Technical Corp. Bochs"}));
}

TEST(MachineFactsTest, SystemValues) {
  testsupport::SysRoot root;
  std::string out = "unchanged";
  const char kBios[] = "HARDWARE\\DESCRIPTION\\System\\BIOS";
  EXPECT_FALSE(plat::ReadSystemValue(kBios, "SystemManufacturer", &out)) << "no DMI folder";
  EXPECT_EQ(out, "unchanged");
  root.WriteFile("/sys/class/dmi/id/sys_vendor", "LENOVO\n");
  root.WriteFile("/sys/class/dmi/id/board_version", "SDK0J40697 WIN\n");
  root.WriteFile("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5\n");
  struct Case {
    std::string key, value;
    bool found;
    std::string expected;
  } cases[] = {
      {kBios, "SystemManufacturer", true, "LENOVO"},
      {"HARDWARE/DESCRIPTION/System/BIOS/", "BaseBoardVersion", true, "SDK0J40697 WIN"},
      {kBios, "SystemProductName", false, ""},
      {kBios, "BIOSVendor", false, ""},
      {"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString", true,
       "Intel(R) Core(TM) i5"},
      {"SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", false, ""},
      {"SOFTWARE\\Microsoft\\Cryptography", "Other", false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(plat::ReadSystemValue(c.key, c.value, &value), c.found) << c.value;
    EXPECT_EQ(value, c.expected) << c.value;
  }
}

TEST(MachineFactsTest, BrandStringSkipsLeadingBlanks) {
  uint32_t regs[12] = {};
  const char text[] = "      Intel(R) Xeon(R) CPU @ 2.20GHz";
  std::memcpy(regs, text, sizeof(text));
  EXPECT_EQ(plat::BrandFromRegisters(regs), "Intel(R) Xeon(R) CPU @ 2.20GHz");
  uint32_t full[12];
  std::memset(full, 'A', sizeof(full));
  EXPECT_EQ(plat::BrandFromRegisters(full), std::string(48, 'A'));
  EXPECT_FALSE(plat::CpuBrandString().empty());
}

TEST(MachineFactsTest, VersionFromRelease) {
  struct Case {
    const char* release;
    const char* expected;
  } cases[] = {
      {"6.1.0-18-amd64", "6.1.0"},
      {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
      {"6.8", "6.8.0"},
      {"4.19.0", "4.19.0"},
      {"", "0.0.0"},
      {"x6.1", "0.0.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::VersionFromRelease(c.release), c.expected) << c.release;
  EXPECT_TRUE(std::regex_match(plat::OsVersion(), std::regex(R"(\d+\.\d+\.\d+)")));
}

const char kMachineId[] = "0123456789ABCDEF0123456789abcdef";

TEST(MachineIdentityTest, MachineGuidIsADerivationOfTheMachineId) {
  testsupport::SysRoot root;
  EXPECT_EQ(plat::ReadMachineId(), "");
  EXPECT_EQ(plat::MachineGuid(), "");
  root.WriteFile("/var/lib/dbus/machine-id", "fedcba9876543210fedcba9876543210\n");
  std::string from_dbus = plat::MachineGuid();
  root.WriteFile("/etc/machine-id", std::string(kMachineId) + "\n");
  EXPECT_EQ(plat::ReadMachineId(), "0123456789abcdef0123456789abcdef");
  std::string guid = plat::MachineGuid();
  EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                "[0-9a-f]{12}")))
      << guid;
  EXPECT_EQ(guid, "00430301-bbc3-59a3-a98f-698690c2f7e7");
  EXPECT_EQ(plat::MachineGuid(), guid) << "stable";
  EXPECT_NE(guid, from_dbus);
  root.WriteFile("/etc/machine-id", "not an id\n");
  EXPECT_EQ(plat::MachineGuid(), from_dbus) << "a broken id falls back to D-Bus's";
}

void AddInterface(const testsupport::SysRoot& root,
                  const std::string& name,
                  int index,
                  const std::string& state,
                  const std::string& address) {
  std::string base = "/sys/class/net/" + name;
  root.WriteFile(base + "/ifindex", std::to_string(index) + "\n");
  root.WriteFile(base + "/operstate", state + "\n");
  root.WriteFile(base + "/address", address + "\n");
}

TEST(MachineIdentityTest, MacAddressOfTheFirstInterfaceThatIsUp) {
  testsupport::SysRoot root;
  root.WriteFile("/etc/machine-id", std::string(kMachineId) + "\n");
  EXPECT_EQ(plat::MacAddress(), "unknown");
  AddInterface(root, "lo", 1, "unknown", "00:00:00:00:00:00");
  AddInterface(root, "eth0", 2, "down", "52:54:00:00:00:02");
  EXPECT_EQ(plat::MacAddress(), "unknown");
  AddInterface(root, "wlan0", 4, "up", "52:54:00:00:00:04");
  AddInterface(root, "enp3s0", 3, "up", "52:54:00:AB:00:03");
  EXPECT_EQ(plat::ReadMacAddressRaw(), "52:54:00:ab:00:03");
  std::string mac = plat::MacAddress();
  EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}-){5}[0-9a-f]{2}"))) << mac;
  EXPECT_NE(mac, "52-54-00-ab-00-03") << "the raw address is not sent";
  EXPECT_EQ(mac, "d7-a0-b8-f7-6c-c8");
}

TEST(MachineIdentityTest, DiskSerialFromSysfs) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* expected;
  } cases[] = {
      {"no disks", {}, ""},
      {"virtio serial",
       {{"/sys/block/loop0/serial", "LOOPSERIAL\n"}, {"/sys/block/vda/serial", "VIRTIO-0001\n"}},
       "VIRTIO-0001"},
      {"nvme device serial",
       {{"/sys/block/nvme0n1/device/serial", "  S4EWNX0R123456     \n"},
        {"/sys/block/sda/device/serial", "LATER\n"}},
       "S4EWNX0R123456"},
      {"udev for sata",
       {{"/sys/block/sda/dev", "8:0\n"},
        {"/run/udev/data/b8:0",
         "S:disk/by-id/ata-X\nE:ID_SERIAL=X_WD-123\nE:ID_SERIAL_SHORT=WD-WCC4N1234567\n"}},
       "WD-WCC4N1234567"},
      {"first disk without serial",
       {{"/sys/block/sda/dev", "8:0\n"}, {"/sys/block/sdb/serial", "B\n"}},
       ""},
      {"skipped kinds only",
       {{"/sys/block/dm-0/serial", "D\n"},
        {"/sys/block/sr0/serial", "S\n"},
        {"/sys/block/zram0/serial", "Z\n"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SysRoot root;
    root.MakeDir("/sys/block");
    for (const auto& f : c.files)
      root.WriteFile(f.first, f.second);
    EXPECT_EQ(plat::ReadDiskSerialText(), c.expected);
  }
}

// An ATA disk as libata shows it: the block device's "device" link leads below the port
// ata1, whose link1/dev1.0 carries the IDENTIFY words.
void AddAtaDisk(const testsupport::SysRoot& root, const std::string& id_text) {
  const std::string port = "/sys/devices/pci0000:00/0000:00:17.0/ata1";
  root.MakeDir(port + "/host0/target0:0:0/0:0:0:0");
  root.WriteFile(port + "/link1/dev1.0/ata_device/dev1.0/id", id_text);
  root.MakeDir("/sys/block/sda");
  ASSERT_EQ(::symlink(("../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
                      (root.path() + "/sys/block/sda/device").c_str()),
            0);
}

std::string IdText(const uint16_t words[256]) {
  std::string text;
  char word[8];
  for (int i = 0; i < 256; ++i) {
    std::snprintf(word, sizeof(word), "%04x%c", words[i], (i + 1) % 8 ? ' ' : '\n');
    text += word;
  }
  return text;
}

TEST(MachineIdentityTest, IdentifyDataOfAnAtaDisk) {
  uint16_t words[256] = {};
  words[10] = 0x5744;  // "WD"
  words[255] = 0xbeef;
  {
    testsupport::SysRoot root;
    AddAtaDisk(root, IdText(words));
    uint16_t read[256] = {};
    ASSERT_TRUE(plat::ReadFirstDiskIdentify(read));
    EXPECT_EQ(read[10], 0x5744);
    EXPECT_EQ(read[255], 0xbeef);
  }
  struct Case {
    const char* name;
    std::string id_text;
  } broken[] = {
      {"short", "5744 0000\n"},
      {"not hex", IdText(words).replace(0, 4, "zzzz")},
      {"too long", IdText(words) + "0000\n"},
  };
  for (const Case& c : broken) {
    testsupport::SysRoot root;
    AddAtaDisk(root, c.id_text);
    uint16_t read[256];
    EXPECT_FALSE(plat::ReadFirstDiskIdentify(read)) << c.name;
  }
  testsupport::SysRoot virtio;
  virtio.WriteFile("/sys/block/vda/serial", "V\n");
  uint16_t read[256];
  EXPECT_FALSE(plat::ReadFirstDiskIdentify(read)) << "not behind an ATA port";
}

TEST(MachineIdentityTest, DiskSerialDerivation) {
  testsupport::SysRoot root;
  root.WriteFile("/etc/machine-id", std::string(kMachineId) + "\n");
  std::string hashed = plat::HashDiskSerial("WD-WCC4N1234567");
  EXPECT_TRUE(std::regex_match(hashed, std::regex("[0-9a-f]{20}"))) << hashed;
  EXPECT_NE(hashed, plat::HashDiskSerial("WD-WCC4N1234568"));
  EXPECT_EQ(hashed, "35cab2bef84eaee81b87");
}

}  // namespace
