// The serial number of the machine's first physical disk, one of the device's stable
// identities: from the disk's ATA IDENTIFY data when libata drives it, else from the
// serial text the kernel or udev reports, decoded as a storage descriptor string. What
// the record holds is the serial's application-specific derivation (plat::HashDiskSerial):
// the raw serial never leaves the machine.
#pragma once

#include <cstdint>
#include <string>

namespace util {

struct DiskSerialRecord {
  char serial[1024];
  char model[1024];
  char diagnostic[256];
};

// Fills the zero-filled record's serial (and model) slots; 1 when a serial was stored,
// else 0 (the record stays empty). Never throws.
int ReadPhysicalDiskSerial(DiskSerialRecord* record);

// A serial is accepted when its first or twentieth character is a letter or digit.
bool IsAcceptedSerial(const std::string& serial);

// ATA IDENTIFY DEVICE data (256 words): serial from words 10 to 19, model from words 27
// to 46, each word high byte first, blanks left out, white space cut off the end. Stores
// both when the serial slot is empty and the serial is accepted; true when it stored.
bool TakeSerialFromIdentify(const uint16_t words[256], DiskSerialRecord* record);
// The serial text of IDENTIFY data as TakeSerialFromIdentify builds it.
std::string IdentifyText(const uint16_t words[256], int first_word, int last_word);

// A storage descriptor string: empty when it is only hex pairs that all decode to 00
// (zeros and blanks), or when it holds a non-printable character; else the text trimmed.
std::string DecodeDescriptorString(const std::string& text);

}  // namespace util
