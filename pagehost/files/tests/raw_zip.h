// Byte-exact ZIP archives for the zip reader's tests: stored or deflated entries with the
// names, attributes, times and extra fields a test needs, and damage on request (a wrong
// CRC-32, cut data), which no archiving tool writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

struct RawEntry {
  RawEntry() = default;
  RawEntry(std::string entry_name, std::string entry_data)
      : name(std::move(entry_name)), data(std::move(entry_data)) {}

  std::string name;
  std::string data;
  bool deflate = true;
  uint32_t external_attr = 0x81a40000u;  // a regular file, 0644, on a Unix host
  uint32_t dos_time = 0x5a8c6a4du;       // 2025-04-12 13:18:26 as DOS date (high) and time
  std::string local_extra;
  bool wrong_crc = false;     // both headers carry a CRC-32 that does not match the data
  bool cut_data = false;      // the compressed data is cut in half (sizes stay)
  bool garbled_data = false;  // the second half of the compressed data is zeros
  // >= 0: no data of its own, only another central record of that earlier entry.
  int repeat_of = -1;
};

// The archive's bytes.
std::string BuildZip(const std::vector<RawEntry>& entries);

// A folder entry "name/" (external attributes of a Unix folder).
RawEntry FolderEntry(const std::string& name);

// An extended-timestamp extra block with modification and access times.
std::string UtExtra(uint32_t mtime, uint32_t atime);

// |size| bytes of a fixed pattern (no long runs of one byte), for entries with real data.
std::string Pattern(size_t size);

}  // namespace ziptest
