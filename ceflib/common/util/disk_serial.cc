/*
 * Reads the first disk's serial and stores a derivation of it in the caller's record.
 * ReadPhysicalDiskSerial works on a zeroed local record, filled by TakeSerialFromIdentify from
 * IDENTIFY words or, failing those, from the text DecodeDescriptorString lets through. On both
 * ways IsAcceptedSerial decides whether the serial is kept. The caller's record is written last,
 * once the hash is known, so a failure at an earlier step leaves it untouched.
 */
#include "ceflib/common/util/disk_serial.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/common/text.h"
#include "base/os/machine_identity.h"

namespace util {
namespace {

bool IsAlnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Longer text is cut to size - 1 bytes, which leaves room for the terminator. The size must not be
// 0, because size - 1 would wrap around.
void CopySlot(char* slot, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(slot, text.data(), n);
  slot[n] = '\0';
}

// Expects a digit or a lower-case letter a to f, which DecodeDescriptorString ensures by lowering
// and testing first: 'b' gives 98 - 97 + 10 = 11.
int HexValue(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

}  // namespace

bool IsAcceptedSerial(const std::string& serial) {
  return (!serial.empty() && IsAlnum(serial[0])) || (serial.size() >= 20 && IsAlnum(serial[19]));
}

std::string IdentifyText(const uint16_t words[256], int first_word, int last_word) {
  std::string text;
  for (int i = first_word; i <= last_word; ++i) {
    for (char c : {static_cast<char>(words[i] >> 8), static_cast<char>(words[i] & 0xff)}) {
      if (c != ' ')
        text.push_back(c);
    }
  }
  // Without a NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && IsSpace(text.back()))
    text.pop_back();
  return text;
}

bool TakeSerialFromIdentify(const uint16_t words[256], DiskSerialRecord* record) {
  std::string serial = IdentifyText(words, 10, 19);
  std::string model = IdentifyText(words, 27, 46);
  if (record->serial[0] != '\0' || !IsAcceptedSerial(serial))
    return false;
  CopySlot(record->serial, sizeof(record->serial), serial);
  CopySlot(record->model, sizeof(record->model), model);
  return true;
}

// The hex pairs are read just to tell filler from a real serial; what comes back is the original
// text, never the decoded bytes. "0000" ends the loop with stopped still false and gives an empty
// text, while "3030" stops at its first pair, 3 * 16 + 0 = 48, and is returned as "3030".
std::string DecodeDescriptorString(const std::string& text) {
  bool stopped = false;
  int pending = -1;
  for (char raw : text) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    // A blank counts as the digit 0, so "00 0" reads as two 00 pairs.
    if (IsSpace(c))
      c = '0';
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      stopped = true;
      break;
    }
    // A pending value of -1 means that no first digit is waiting for its partner.
    if (pending < 0) {
      pending = HexValue(c);
      continue;
    }
    int byte = pending * 16 + HexValue(c);
    pending = -1;
    if (byte != 0) {
      stopped = true;
      break;
    }
  }
  if (!stopped)
    return std::string();
  for (char c : text) {
    if (!std::isprint(static_cast<unsigned char>(c)))
      return std::string();
  }
  return plat::Trim(text);
}

int ReadPhysicalDiskSerial(DiskSerialRecord* record) {
  if (!record)
    return 0;
  // The raw serial is worked on in a record of our own; the caller's gets the derivation.
  DiskSerialRecord raw;
  std::memset(&raw, 0, sizeof(raw));
  uint16_t words[256];
  // The disk's own IDENTIFY data first: once there is some, its answer stands, accepted
  // or not. Otherwise the serial text the kernel or udev reports, decoded as a storage
  // descriptor string.
  if (plat::ReadFirstDiskIdentify(words)) {
    TakeSerialFromIdentify(words, &raw);
  } else {
    std::string serial = DecodeDescriptorString(plat::ReadDiskSerialText());
    if (IsAcceptedSerial(serial))
      CopySlot(raw.serial, sizeof(raw.serial), serial);
  }
  if (raw.serial[0] == '\0' || record->serial[0] != '\0')
    return 0;
  std::string derived = plat::HashDiskSerial(raw.serial);
  if (derived.empty())
    return 0;
  CopySlot(record->serial, sizeof(record->serial), derived);
  CopySlot(record->model, sizeof(record->model), raw.model);
  return 1;
}

}  // namespace util
