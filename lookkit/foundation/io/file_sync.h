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
// Forces the data of the open file `fd` (at `path`, which names it for the fault seam) to
// the disk; false when the sync fails.
bool syncDescriptor(int fd, const std::string& path);
// Hands the file's bytes to the device and waits until they are written, without forcing
// the device's write cache or the file's metadata: on its own it makes nothing durable,
// but a later sync that flushes the device and commits the metadata log covers them.
// False when the file cannot be opened or written out.
bool writeOutFile(const std::string& path);
// True when the folder's file system records every metadata change (creations, renames,
// sizes, block allocations) in one log that it commits in order, so that syncing any file
// of it also makes every earlier metadata change of the file system durable, together with
// the data written out before: ext4 mounted with its journal in ordered mode.
// False for every other file system, and whenever that cannot be told.
bool hasOrderedMetadataLog(const std::string& folder);

}  // namespace tessel::foundation::io::file
