// The one door through which the client reads system files (/proc, /sys, /etc, udev data,
// hardware name lists). When PLAT_SYSROOT is set, every such path is taken inside that
// folder instead of "/", so fixture trees stand in for a machine in tests.
#pragma once

#include <string>
#include <vector>

namespace plat {

// PLAT_SYSROOT (without trailing "/") followed by the absolute system path; the path
// unchanged when PLAT_SYSROOT is unset or empty.
std::string sysPath(const std::string& system_path);

// Reads a whole system file through sysPath. False when it cannot be opened or read, or
// when it holds more than max_bytes (system files are small; a huge one is not what we
// expect).
bool ReadSysFile(const std::string& system_path, std::string* out, size_t max_bytes = 1 << 20);

// The first line of a system file without its line end; empty when unreadable. Attribute
// files of sysfs hold one value followed by "\n".
std::string ReadSysLine(const std::string& system_path);

// Names in a system folder (not "." or ".."), sorted by name; empty when it cannot be read.
std::vector<std::string> ListSysDir(const std::string& system_path);

}  // namespace plat
