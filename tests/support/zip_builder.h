// Builds small ZIP packages for tests of the update worker's unpacking.
#pragma once

#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0644;  // stored as Unix attributes; S_IFLNK marks a link entry
};

// Writes the entries (deflated) to path; false on failure.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);
