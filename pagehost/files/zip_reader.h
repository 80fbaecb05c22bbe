// The zip reader pagehost unpacks downloaded course packages with: a plain C-style
// interface over the ZIP format (single volume, entries stored or deflated; no ZIP64, no
// encryption) and zlib's raw inflate. It reads an archive from an open descriptor, a file
// name or a memory block, lists its entries and extracts one entry at a time to a
// descriptor, a file name or a memory buffer.
//
// Every operation returns a result code (0 is success, the rest below) and also stores it
// as the process-wide last result. A handle is used by one thread at a time; different
// handles may be used from different threads.
#pragma once

#include <cstdint>

// Source and destination kinds.
constexpr int kZipReaderDescriptor = 1;  // const int*: an open descriptor of a regular file
constexpr int kZipReaderFileName = 2;    // const wchar_t*: a NUL-terminated file name
constexpr int kZipReaderMemory = 3;      // a memory block (source) or buffer (destination)

// Result codes.
constexpr int kZipReaderOk = 0;
constexpr int kZipReaderDupFailed = 0x100;         // duplicating the given descriptor failed
constexpr int kZipReaderOpenFailed = 0x200;        // opening the archive or the destination
constexpr int kZipReaderIoFailed = 0x400;          // writing the destination or reading the entry
constexpr int kZipReaderMoreData = 0x600;          // memory extraction: buffer full, more follows
constexpr int kZipReaderLocalHeaderBad = 0x700;    // local header differs from the central one
constexpr int kZipReaderLocalExtraBad = 0x800;     // the local extra field could not be read
constexpr int kZipReaderBadArgument = 0x10000;     // null handle, unknown kind, index out of range
constexpr int kZipReaderNotAReader = 0x80000;      // the handle is not a reader handle
constexpr int kZipReaderAlreadyOpen = 0x1000000;   // the reader is already open
constexpr int kZipReaderNotADiskFile = 0x2000000;  // the descriptor is not a regular file
constexpr int kZipReaderMemoryFailed = 0x5000000;  // memory extraction ended with an error
constexpr int kZipReaderNoEndRecord = -1;    // no end-of-central-directory record, or unreadable
constexpr int kZipReaderBadArchive = -103;   // not a valid single-volume ZIP
constexpr int kZipReaderCrcMismatch = -105;  // the entry's data does not match its CRC-32

// Windows-style attribute bits of an entry, derived from its external attributes.
constexpr uint32_t kZipAttrReadOnly = 0x01;
constexpr uint32_t kZipAttrHidden = 0x02;
constexpr uint32_t kZipAttrSystem = 0x04;
constexpr uint32_t kZipAttrDirectory = 0x10;
constexpr uint32_t kZipAttrArchive = 0x20;
constexpr uint32_t kZipAttrNormal = 0x80;

// One entry as ZipReaderGetItem reports it.
struct ZipReaderEntry {
  int32_t index;      // the entry's index; for index -1 the number of entries
  wchar_t name[260];  // the name as stored (UTF-8 decoded); empty past 258 characters
  uint32_t attr;      // kZipAttr* bits
  int64_t atime;      // access, creation and modification time, seconds since 1970 (UTC)
  int64_t ctime;
  int64_t mtime;
  int32_t comp_size;  // compressed size
  int32_t unc_size;   // uncompressed size
};

struct ZipReaderHandleRecord {
  int32_t kind;  // 1 for a reader
  void* reader;
};
using ZipReaderHandle = ZipReaderHandleRecord*;

// Opens an archive. kind 1: |source| points to an int descriptor, which is duplicated (the
// caller keeps its own) and read from its current position on, without moving it; kind 2:
// |source| is a wide file name; kind 3: |source| is |length| bytes of memory, not copied,
// that must stay valid until ZipReaderClose. Null on failure (see ZipReaderLastResult).
ZipReaderHandle ZipReaderOpen(const void* source, uint32_t length, int kind);

// Fills |entry| for the entry |index|, or with the number of entries for index -1.
int ZipReaderGetItem(ZipReaderHandle handle, int index, ZipReaderEntry* entry);

// Extracts entry |index|. kind 1: |destination| points to an int descriptor written at its
// current position and left open; kind 2: a wide file name, created or truncated (a
// relative name is taken below the root folder, the program folder); kind 3: a buffer of
// |length| bytes. A folder entry writes nothing (kind 2 creates the named folder). A damaged
// entry (unreadable data, inflate error, CRC mismatch) returns its error; a file created by
// name is then removed. Memory extraction returns kZipReaderMoreData while more data
// follows; the next call with the same index continues where the last one stopped.
int ZipReaderExtractItem(ZipReaderHandle handle,
                         int index,
                         void* destination,
                         uint32_t length,
                         int kind);

// Closes the archive and frees the handle.
int ZipReaderClose(ZipReaderHandle handle);

// The result of the last operation of any handle in this process.
int ZipReaderLastResult();
