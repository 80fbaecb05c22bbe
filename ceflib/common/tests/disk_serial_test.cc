/*
 * Checks how a disk serial is decoded, accepted and stored, first with hand-made input and then
 * against a made-up /sys tree. PutText and IdText build IDENTIFY data in its word form and its
 * text form. The read tests set up the whole tree before calling ReadPhysicalDiskSerial, which
 * returns 1 and fills the record, or returns 0 and leaves the serial empty.
 */
#include "ceflib/common/util/disk_serial.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/os/machine_identity.h"
#include "tests/support/temp_dir.h"

namespace {

// IDENTIFY data with the text laid into words first..last, two characters a word, high
// byte first, padded with blanks.
void PutText(uint16_t words[256], int first, int last, const std::string& text) {
  // "SECOND" from word 10 gives 0x5345 ("SE") first, and words past the end of the text become
  // 0x2020. Text longer than the range is cut.
  for (int i = first; i <= last; ++i) {
    size_t at = static_cast<size_t>(i - first) * 2;
    unsigned char hi = at < text.size() ? text[at] : ' ';
    unsigned char lo = at + 1 < text.size() ? text[at + 1] : ' ';
    words[i] = static_cast<uint16_t>(hi << 8 | lo);
  }
}

// Zeroed so that serial and model are empty strings; a record whose serial is already filled would
// be left alone.
util::DiskSerialRecord EmptyRecord() {
  util::DiskSerialRecord r;
  std::memset(&r, 0, sizeof(r));
  return r;
}

// Blanks are removed inside the text as well as around it, so "WD WCC4N 12" becomes "WDWCC4N12".
// The model is stored only together with an accepted serial.
TEST(DiskSerialTest, IdentifyData) {
  struct Case {
    const char* serial_field;  // 20 characters at most
    bool stored;
    const char* serial;
  } cases[] = {
      {"WD-WCC4N1234567", true, "WD-WCC4N1234567"},
      {"     WD WCC4N 12", true, "WDWCC4N12"},
      {"-------------------X", true, "-------------------X"},
      {"--------------------", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    uint16_t words[256] = {};
    PutText(words, 10, 19, c.serial_field);
    PutText(words, 27, 46, "Samsung SSD 860 EVO 500GB");
    util::DiskSerialRecord record = EmptyRecord();
    EXPECT_EQ(util::TakeSerialFromIdentify(words, &record), c.stored) << c.serial_field;
    EXPECT_STREQ(record.serial, c.serial) << c.serial_field;
    EXPECT_STREQ(record.model, c.stored ? "SamsungSSD860EVO500GB" : "") << c.serial_field;
  }
  uint16_t words[256] = {};
  PutText(words, 10, 19, "SECOND");
  util::DiskSerialRecord record = EmptyRecord();
  std::strcpy(record.serial, "FIRST");
  EXPECT_FALSE(util::TakeSerialFromIdentify(words, &record)) << "a filled slot is kept";
  EXPECT_STREQ(record.serial, "FIRST");
}

// Only the outer blanks are trimmed. Text made of nothing but zeros and blanks counts as no
// serial, while a single other digit as in "00000001" is enough to keep it. A control character
// rejects the whole text.
TEST(DiskSerialTest, DescriptorStrings) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"  S4EWNX0R123456  ", "S4EWNX0R123456"},
      {"WD-WCC4N1234567", "WD-WCC4N1234567"},
      {"0000 0000 00", ""},
      {"        ", ""},
      {"", ""},
      {"00000001", "00000001"},
      {"ABC\x01", ""},
      {"00\t00", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(util::DecodeDescriptorString(c.text), c.expected) << "[" << c.text << "]";
}

// A letter or digit in the first or the twentieth place is enough. Nineteen dashes and a 9 pass,
// the same dashes and a dot do not, and "-" has no twentieth place to save it.
TEST(DiskSerialTest, Acceptance) {
  struct Case {
    std::string serial;
    bool accepted;
  } cases[] = {
      {"A", true},
      {"-", false},
      {"", false},
      {"-------------------9", true},
      {"-------------------.", false},
      {"9-------------------", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(util::IsAcceptedSerial(c.serial), c.accepted) << c.serial;
}

TEST(DiskSerialTest, ReadsSysfsAndStoresTheDerivation) {
  struct Case {
    const char* name;
    const char* serial_file;  // null: no disk
    bool stored;
  } cases[] = {
      {"accepted", "  S4EWNX0R123456  \n", true},
      {"zeros and blanks", "0000 0000\n", false},
      {"punctuation first and twentieth", "--------------------\n", false},
      {"no disk", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SysRoot root;
    root.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    // Made in every case, so "no disk" means an empty folder and not a missing one.
    root.MakeDir("/sys/block");
    if (c.serial_file)
      root.WriteFile("/sys/block/nvme0n1/device/serial", c.serial_file);
    util::DiskSerialRecord record = EmptyRecord();
    EXPECT_EQ(util::ReadPhysicalDiskSerial(&record), c.stored ? 1 : 0);
    if (c.stored) {
      // The record holds a derived value of 20 hex digits, so the serial from the file must not
      // appear in it.
      EXPECT_TRUE(std::regex_match(record.serial, std::regex("[0-9a-f]{20}"))) << record.serial;
      EXPECT_EQ(std::string(record.serial).find("S4EWNX"), std::string::npos);
    } else {
      EXPECT_STREQ(record.serial, "");
    }
  }
}

std::string IdText(const uint16_t words[256]) {
  std::string text;
  char word[8];
  for (int i = 0; i < 256; ++i) {
    // Eight words to a line: the separator after word 7 is a line break because (7 + 1) % 8 is 0.
    std::snprintf(word, sizeof(word), "%04x%c", words[i], (i + 1) % 8 ? ' ' : '\n');
    text += word;
  }
  return text;
}

TEST(DiskSerialTest, IdentifyDataComesFirstAndItsAnswerStands) {
  struct Case {
    const char* name;
    const char* identify_serial;
    bool stored;
  } cases[] = {
      {"accepted", "  WD-WCC4N1234567", true},
      {"not accepted, the serial file is not asked", "--------------------", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SysRoot root;
    root.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    const std::string port = "/sys/devices/pci0000:00/0000:00:17.0/ata1";
    root.MakeDir(port + "/host0/target0:0:0/0:0:0:0");
    uint16_t words[256] = {};
    PutText(words, 10, 19, c.identify_serial);
    PutText(words, 27, 46, "WDC WD10EZEX");
    root.WriteFile(port + "/link1/dev1.0/ata_device/dev1.0/id", IdText(words));
    // This text would be accepted if it were read, so the empty result of the second case proves
    // that a refused IDENTIFY serial does not lead on to this file.
    root.WriteFile("/sys/block/sda/serial", "FROM-SYSFS\n");
    // Links sda to its place below the ATA port, where the IDENTIFY data lies. The target is
    // relative so that it resolves inside the temporary root; an absolute one would lead to the
    // real /sys.
    ASSERT_EQ(::symlink("../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0",
                        (root.path() + "/sys/block/sda/device").c_str()),
              0);
    util::DiskSerialRecord record = EmptyRecord();
    EXPECT_EQ(util::ReadPhysicalDiskSerial(&record), c.stored ? 1 : 0);
    // The derivation of the IDENTIFY serial, never the sysfs text.
    EXPECT_EQ(std::string(record.serial), c.stored ? plat::HashDiskSerial("WD-WCC4N1234567") : "");
    EXPECT_STREQ(record.model, c.stored ? "WDCWD10EZEX" : "");
  }
}

}  // namespace
