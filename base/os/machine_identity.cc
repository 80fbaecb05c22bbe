/*
 * Reads the machine id, a network address, and the serial and identify data of the first whole
 * disk, and derives stable identifiers from them. IdentityDigest is the shared step: an
 * HMAC-SHA256 keyed by the machine id over the application id, a kind and a value. MachineGuid,
 * MacAddress and HashDiskSerial each cut their result from such a digest, and the kind keeps them
 * apart even for equal values. Nothing is cached, so a changed machine id changes the derived
 * identifiers at the next call.
 */
#include "base/os/machine_identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/common/text.h"
#include "base/os/sys_path.h"

namespace plat {
namespace {

// Fixed for the application: changing it changes every identifier the collectors know.
const char kApplicationId[] = "Tutorly_Vararor/identity/1";

// Two lower-case digits for each byte, high half first: 0xa3 gives "a3".
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Accepts exactly 32 hex digits and gives an empty string for anything else. The id is lower-cased
// because its text is the HMAC key, where a difference in case would change every digest.
std::string MachineIdFrom(const std::string& path) {
  std::string id = ReadSysLine(path);
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
    id.pop_back();
  if (id.size() != 32)
    return std::string();
  for (char& c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return std::string();
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return id;
}

// Tells by name prefix: "loop0", "md0" and "sr1" are skipped, while "sda" and "nvme0n1" pass. A
// skipped kind that was let in could become the first disk and change the serial reported.
bool IsWholeDisk(const std::string& name) {
  static const char* const kSkipped[] = {"loop", "ram", "zram", "dm-", "md", "sr", "nbd", "fd"};
  for (const char* prefix : kSkipped) {
    if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
      return false;
  }
  return true;
}

// ID_SERIAL_SHORT from udev's record of the block device "major:minor".
std::string UdevSerial(const std::string& dev_numbers) {
  if (dev_numbers.empty())
    return std::string();
  std::string text;
  if (!ReadSysFile("/run/udev/data/b" + dev_numbers, &text))
    return std::string();
  const std::string key = "E:ID_SERIAL_SHORT=";
  size_t pos = 0;
  while (pos < text.size()) {
    // The last line may lack a newline; its end is then the end of the text.
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    if (text.compare(pos, key.size(), key) == 0)
      return text.substr(pos + key.size(), end - pos - key.size());
    pos = end + 1;
  }
  return std::string();
}

// The first whole disk of /sys/block by name, or empty.
std::string FirstWholeDisk() {
  for (const std::string& disk : ListSysDir("/sys/block")) {
    if (IsWholeDisk(disk))
      return disk;
  }
  return std::string();
}

// The system path a link in the system tree leads to, as a system path again (inside
// the fixture root when one is set); empty when it cannot be resolved.
std::string SystemRealPath(const std::string& system_path) {
  char resolved[PATH_MAX];
  if (!::realpath(sysPath(system_path).c_str(), resolved))
    return std::string();
  std::string path(resolved);
  std::string root = sysPath("/");
  // With a fixture root, realpath gives a path of the host, so the root is resolved as well before
  // it is cut off: root /tmp/fx turns /tmp/fx/sys/devices/a into /sys/devices/a. Callers can then
  // pass the result through the system path helpers again.
  if (root != "/") {
    char root_resolved[PATH_MAX];
    if (!::realpath(root.c_str(), root_resolved))
      return std::string();
    std::string prefix(root_resolved);
    // The prefix must end at a slash, or root /tmp/fx would also match /tmp/fxy.
    if (path.compare(0, prefix.size(), prefix) != 0 ||
        (path.size() > prefix.size() && path[prefix.size()] != '/'))
      return std::string();
    path = path.substr(prefix.size());
  }
  return path;
}

}  // namespace

std::string ReadMachineId() {
  std::string id = MachineIdFrom("/etc/machine-id");
  if (id.empty())
    id = MachineIdFrom("/var/lib/dbus/machine-id");
  return id;
}

std::string IdentityDigest(const std::string& kind, const std::string& value) {
  std::string key = ReadMachineId();
  // Part of every identifier's definition: another order or separator here changes all of them.
  std::string message = std::string(kApplicationId) + "/" + kind + "/" + value;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
            &length))
    return std::string();
  // Raw bytes, 32 of them, not text; they may contain zeros, so the length is passed along.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string MachineGuid() {
  if (ReadMachineId().empty())
    return std::string();
  std::string digest = IdentityDigest("machine", std::string());
  if (digest.size() < 16)
    return std::string();
  // The first 16 digest bytes give 32 digits, cut below into groups of 8, 4, 4, 4 and 12.
  std::string hex = Hex(reinterpret_cast<const unsigned char*>(digest.data()), 16);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

// Of the interfaces that are up and have a six-byte, nonzero address, the one with the lowest
// ifindex wins, so the choice does not depend on the order of the listing.
std::string ReadMacAddressRaw() {
  struct Interface {
    long index;
    std::string address;
  };
  std::vector<Interface> up;
  const std::string root = "/sys/class/net/";
  for (const std::string& name : ListSysDir(root)) {
    if (ReadSysLine(root + name + "/operstate") != "up")
      continue;
    std::string address = ReadSysLine(root + name + "/address");
    // Six pairs of digits and five separators make 17 characters; link types with longer or
    // shorter addresses are left out.
    if (address.size() != 17 || address == "00:00:00:00:00:00")
      continue;
    long index = std::strtol(ReadSysLine(root + name + "/ifindex").c_str(), nullptr, 10);
    for (char& c : address)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    up.push_back({index, address});
  }
  if (up.empty())
    return std::string();
  return std::min_element(up.begin(), up.end(),
                          [](const Interface& a, const Interface& b) { return a.index < b.index; })
      ->address;
}

std::string MacAddress() {
  std::string raw = ReadMacAddressRaw();
  if (raw.empty())
    return "unknown";
  std::string digest = IdentityDigest("mac", raw);
  if (digest.size() < 6)
    return "unknown";
  const unsigned char* b = reinterpret_cast<const unsigned char*>(digest.data());
  // Room for the 17 characters of "xx-xx-xx-xx-xx-xx" and the closing zero.
  char text[18];
  std::snprintf(text, sizeof(text), "%.2x-%.2x-%.2x-%.2x-%.2x-%.2x", b[0], b[1], b[2], b[3], b[4],
                b[5]);
  return text;
}

std::string ReadDiskSerialText() {
  std::string disk = FirstWholeDisk();
  if (disk.empty())
    return std::string();
  const std::string base = "/sys/block/" + disk;
  // The disk's own attribute comes first, then its device's, and udev's record last; one that
  // holds only blanks counts as missing.
  for (const char* attribute : {"/serial", "/device/serial"}) {
    std::string text;
    if (ReadSysFile(base + attribute, &text, 4096)) {
      text = plat::Trim(text);
      if (!text.empty())
        return text;
    }
  }
  // The dev file holds "major:minor", so "8:0" leads to the udev record b8:0.
  return plat::Trim(UdevSerial(ReadSysLine(base + "/dev")));
}

// Finds the disk's ATA port in its resolved device path, then tries the id files of the devices on
// that port until one parses in full. On false, words may hold part of a rejected file, so use it
// only after true.
bool ReadFirstDiskIdentify(uint16_t words[256]) {
  std::string disk = FirstWholeDisk();
  if (disk.empty())
    return false;
  // The disk's SCSI device lies below its ATA port: .../ataN/host*/target*/H:C:T:L.
  std::string device = SystemRealPath("/sys/block/" + disk + "/device");
  size_t port_end = std::string::npos;
  std::string target;
  size_t pos = 0;
  // Walks the path part by part. In /sys/devices/x/ata1/host0/target0:0:0/0:0:0:0, port_end lands
  // just after "ata1" and target ends as the last part, "0:0:0:0".
  while (pos < device.size()) {
    size_t end = device.find('/', pos + 1);
    if (end == std::string::npos)
      end = device.size();
    std::string part = device.substr(pos + 1, end - pos - 1);
    // Only digits may follow "ata", so other names that begin with it do not count as a port.
    if (part.size() > 3 && part.compare(0, 3, "ata") == 0 &&
        part.find_first_not_of("0123456789", 3) == std::string::npos)
      port_end = end;
    target = part;
    pos = end;
  }
  // No ATA port above the disk, as with NVMe: there is no identify data to read.
  if (port_end == std::string::npos)
    return false;
  const std::string port = device.substr(0, port_end);
  // H:C:T:L → T, the device number on the link.
  std::string device_number;
  // "2:0:1:0" gives "1". Without a colon, first + 1 wraps to 0 and the second search finds nothing
  // either.
  size_t first = target.find(':'), second = target.find(':', first + 1);
  if (first != std::string::npos && second != std::string::npos)
    device_number = target.substr(second + 1, target.find(':', second + 1) - second - 1);
  std::vector<std::string> candidates;
  for (const std::string& link : ListSysDir(port)) {
    if (link.compare(0, 4, "link") != 0)
      continue;
    for (const std::string& dev : ListSysDir(port + "/" + link)) {
      if (dev.compare(0, 3, "dev") != 0)
        continue;
      std::string id = port + "/" + link + "/" + dev + "/ata_device/" + dev + "/id";
      // The device whose name ends in the number goes to the front, as "dev1.0" does for "0"; the
      // others stay behind it. The dot in the comparison keeps "1" from matching "dev1.11".
      if (!device_number.empty() && dev.size() > device_number.size() &&
          dev.compare(dev.size() - device_number.size() - 1, std::string::npos,
                      "." + device_number) == 0)
        candidates.insert(candidates.begin(), id);
      else
        candidates.push_back(id);
    }
  }
  for (const std::string& id : candidates) {
    std::string text;
    if (!ReadSysFile(id, &text, 64 * 1024))
      continue;
    // 256 words as four hex digits each, separated by blanks and line ends.
    std::istringstream in(text);
    std::string token;
    int count = 0;
    bool ok = true;
    while (in >> token) {
      // A 257th word, or one that is not four hex digits, rejects the file. The next candidate
      // starts at count 0 again and overwrites what was stored.
      if (count == 256 || token.size() != 4 ||
          token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        ok = false;
        break;
      }
      words[count++] = static_cast<uint16_t>(std::strtoul(token.c_str(), nullptr, 16));
    }
    if (ok && count == 256)
      return true;
  }
  return false;
}

// The first 10 digest bytes, written as 20 lower-case hex digits.
std::string HashDiskSerial(const std::string& serial) {
  std::string digest = IdentityDigest("disk", serial);
  if (digest.size() < 10)
    return std::string();
  return Hex(reinterpret_cast<const unsigned char*>(digest.data()), 10);
}

}  // namespace plat
