// The four-part file version of a program, as the build stamps it into every deliverable:
// an ELF section "tutorly_file_version" holding "a.b.c.d" and a NUL (see
// file_version_stamp.cc and tutorly_stamp_file_version in CMake).
#pragma once

#include <string>

namespace util {

// The stamped version of the ELF file at |path|; empty when the file cannot be read, is
// not ELF, has no stamp, or the stamp is not four numbers of at most 65535.
std::string ReadFileVersionStamp(const std::string& path);

// The running program's stamped version; the configuration's "version" when it has none;
// "0.0.0.0" when the program's path cannot be told.
std::string GetAppFileVersion();

}  // namespace util
