// Durability helpers for the files that are swapped in by renaming (journals, map files,
// cache values): a file's bytes are forced to the disk before it is renamed into place,
// and the folder after the rename, so that a crash leaves either the old or the new file.
#pragma once

#include <string>

namespace tessel::foundation::io::file {

// Forces the file's data to the disk; false when it cannot be opened or synced.
bool syncFile(const std::string& path);
// Forces the folder's entries (renames, creations, removals) to the disk.
bool syncDirectory(const std::string& path);

}  // namespace tessel::foundation::io::file
