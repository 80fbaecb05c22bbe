// Identifiers of this machine. The raw machine id, MAC address and disk serial never leave
// the machine: what the client sends to collectors are application-specific derivations,
// HMAC-SHA256 keyed with the machine id over a fixed application id and the value, so
// they stay stable on one machine but cannot be joined with other software's records.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The machine id of /etc/machine-id (else /var/lib/dbus/machine-id): 32 lower-case hex
// digits; empty when neither holds one. Stays local: use MachineGuid for anything sent.
std::string ReadMachineId();

// The machine's GUID for reports: the derivation of the machine id as 8-4-4-4-12 lower-case
// hex (36 characters); empty when there is no machine id.
std::string MachineGuid();

// The first network interface (in ifindex order) whose operstate is "up" and that has a
// hardware address, as its derivation "aa-bb-cc-dd-ee-ff"; "unknown" when none.
std::string MacAddress();
// The raw address of that interface ("aa:bb:cc:dd:ee:ff"), empty when none. Stays local.
std::string ReadMacAddressRaw();

// The serial text of the first whole disk of /sys/block by name (loop, ram, zram, dm-,
// md, sr, nbd, fd skipped): its "serial" or "device/serial" attribute, else udev's
// ID_SERIAL_SHORT; empty when none. Raw: stays local.
std::string ReadDiskSerialText();

// The ATA IDENTIFY DEVICE data of that disk when libata drives it
// (/sys/class/ata_device/devX.Y/id, found below the disk's ATA port). Raw: stays local.
bool ReadFirstDiskIdentify(uint16_t words[256]);

// The derivation of an accepted disk serial: the first 20 hex digits of its hash.
std::string HashDiskSerial(const std::string& serial);

// The derivation of a value of the given kind as raw bytes (32), keyed with the machine id.
std::string IdentityDigest(const std::string& kind, const std::string& value);

}  // namespace plat
