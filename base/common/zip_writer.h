// The archive writer: ZIP files (PKWARE's APPNOTE) through zlib's minizip. Entry names are
// UTF-8 (general-purpose flag bit 11) with "/" as separator; each entry carries its file's
// last-write time as local DOS time plus the extended-timestamp extra field (0x5455).
// Entries whose names end, in any case, in .Z .zip .zoo .arc .lzh .arj .gz or .tgz are
// stored; the rest are deflated. Files are streamed from disk, never held whole.
#pragma once

#include <string>

namespace plat {

using ZipHandle = void*;

// Creates the archive, replacing an existing file; null on failure.
ZipHandle ZipCreate(const std::wstring& path);
// Adds the file at path under entry_name; 0 on success, else a nonzero code.
int ZipAdd(ZipHandle zip, const std::wstring& path, const std::string& entry_name);
// Writes the central directory and closes; 0 on success, else a nonzero code.
int ZipClose(ZipHandle zip);

// True when the name ends in one of the already-compressed suffixes above.
bool ZipStoresUncompressed(const std::string& entry_name);

}  // namespace plat
