// Fuzzes pagehost's zip reader with the input as an archive: opened from memory and from a
// descriptor whose position lies behind a prefix, listed, and every entry extracted to
// memory in pieces, to a descriptor and to a file by name. Besides crashes and sanitizer
// reports it stops on:
//  - a result code the header does not list, or a last result that differs from it;
//  - more bytes from an entry than its declared size, or fewer on success;
//  - the two sources disagreeing (the reader must never use the bytes before the
//    descriptor's position, which here are a prefix that is not part of the archive);
//  - memory and descriptor extraction disagreeing, a file left behind by a failed
//    extraction by name, or an entry's record changing when it is looked up again.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "base/common/utf8.h"
#include "pagehost/files/zip_reader.h"
#include "tests/support/fuzz_folder.h"

namespace {

bool KnownCode(int code) {
  switch (code) {
    case kZipReaderOk:
    case kZipReaderDupFailed:
    case kZipReaderOpenFailed:
    case kZipReaderIoFailed:
    case kZipReaderMoreData:
    case kZipReaderLocalHeaderBad:
    case kZipReaderLocalExtraBad:
    case kZipReaderBadArgument:
    case kZipReaderNotAReader:
    case kZipReaderAlreadyOpen:
    case kZipReaderNotADiskFile:
    case kZipReaderMemoryFailed:
    case kZipReaderNoEndRecord:
    case kZipReaderBadArchive:
    case kZipReaderCrcMismatch:
      return true;
    default:
      return false;
  }
}

int Checked(int code) {
  FUZZ_CHECK(KnownCode(code));
  FUZZ_CHECK(ZipReaderLastResult() == code);
  return code;
}

// A private folder for the files extracted by name, and a descriptor each for the archive
// behind its prefix and for extraction, kept for the whole run.
struct Scratch {
  Scratch()
      : folder("zip_reader_fuzz"),
        out_path(folder.Path("out.bin")),
        out_wide(plat::Utf8ToWide(out_path)),
        source_fd(memfd_create("zip_source", MFD_CLOEXEC)),
        out_fd(memfd_create("zip_out", MFD_CLOEXEC)) {
    FUZZ_CHECK(source_fd >= 0 && out_fd >= 0);
  }

  fuzzsupport::FuzzFolder folder;
  std::string out_path;
  std::wstring out_wide;
  int source_fd;
  int out_fd;
};

Scratch& GetScratch() {
  static Scratch scratch;
  return scratch;
}

// One entry's outcome through one way of extracting it.
struct Outcome {
  int code = 0;
  std::string bytes;  // everything delivered (on failure: the full pieces only)
};

// Memory extraction with a buffer of exactly |piece| bytes (so that writing past it is an
// address error) until a call answers something other than "more data".
Outcome ExtractToMemory(ZipReaderHandle zip, int index, uint32_t piece, uint32_t declared) {
  Outcome out;
  std::vector<uint8_t> buffer(piece);
  const uint64_t most_calls = declared / piece + 2;
  for (uint64_t call = 0;; ++call) {
    FUZZ_CHECK(call < most_calls);
    out.code = Checked(ZipReaderExtractItem(zip, index, buffer.data(), piece, kZipReaderMemory));
    if (out.code != kZipReaderMoreData)
      break;
    out.bytes.append(reinterpret_cast<const char*>(buffer.data()), piece);
    FUZZ_CHECK(out.bytes.size() <= declared);
  }
  if (out.code == kZipReaderOk) {
    FUZZ_CHECK(declared - out.bytes.size() <= piece);
    out.bytes.append(reinterpret_cast<const char*>(buffer.data()), declared - out.bytes.size());
  }
  return out;
}

Outcome ExtractToDescriptor(ZipReaderHandle zip, int index, uint32_t declared) {
  const int fd = GetScratch().out_fd;
  FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
  int target = fd;
  Outcome out;
  out.code = Checked(ZipReaderExtractItem(zip, index, &target, 0, kZipReaderDescriptor));
  struct stat st;
  FUZZ_CHECK(fstat(fd, &st) == 0);
  FUZZ_CHECK(static_cast<uint64_t>(st.st_size) <= declared);
  out.bytes.resize(static_cast<size_t>(st.st_size));
  if (!out.bytes.empty())
    FUZZ_CHECK(pread(fd, out.bytes.data(), out.bytes.size(), 0) == st.st_size);
  return out;
}

// Extraction by (absolute) name: on success a file of the declared size, otherwise none.
void ExtractToFile(ZipReaderHandle zip, int index, uint32_t declared) {
  Scratch& scratch = GetScratch();
  const int code = Checked(ZipReaderExtractItem(
      zip, index, const_cast<wchar_t*>(scratch.out_wide.c_str()), 0, kZipReaderFileName));
  struct stat st;
  const bool present = lstat(scratch.out_path.c_str(), &st) == 0;
  if (code == kZipReaderOk) {
    FUZZ_CHECK(present && S_ISREG(st.st_mode));
    FUZZ_CHECK(static_cast<uint64_t>(st.st_size) == declared);
  } else {
    FUZZ_CHECK(!present);
  }
  unlink(scratch.out_path.c_str());
}

bool SameEntry(const ZipReaderEntry& a, const ZipReaderEntry& b) {
  return a.index == b.index && std::wcscmp(a.name, b.name) == 0 && a.attr == b.attr &&
         a.atime == b.atime && a.ctime == b.ctime && a.mtime == b.mtime &&
         a.comp_size == b.comp_size && a.unc_size == b.unc_size;
}

// Every entry's record and memory extraction, in order: what two readers of the same
// archive must agree on.
struct Listing {
  int open_code = 0;
  int count = 0;
  std::vector<int> item_codes;
  // Only of the entries whose record could be read (a broken directory may claim 65535).
  std::map<int, ZipReaderEntry> entries;
  std::map<int, Outcome> extracted;
};

// Lists |zip| and extracts each entry every way; |thorough| adds small pieces, the
// descriptor and the file by name.
Listing Walk(ZipReaderHandle zip, bool thorough, size_t seed) {
  Listing listing;
  ZipReaderEntry summary;
  FUZZ_CHECK(Checked(ZipReaderGetItem(zip, -1, &summary)) == kZipReaderOk);
  FUZZ_CHECK(summary.index >= 0 && summary.index <= 0xffff);
  listing.count = summary.index;
  // A directory that breaks off fails every later entry, each after reading the directory
  // from the start again: the walk ends after a run of failures.
  int failed_in_a_row = 0;
  for (int index = 0; index < listing.count && failed_in_a_row < 64; ++index) {
    ZipReaderEntry entry;
    std::memset(&entry, 0x5a, sizeof(entry));
    const int code = Checked(ZipReaderGetItem(zip, index, &entry));
    listing.item_codes.push_back(code);
    if (code != kZipReaderOk) {
      ++failed_in_a_row;
      continue;
    }
    failed_in_a_row = 0;
    FUZZ_CHECK(entry.index == index);
    FUZZ_CHECK(std::wmemchr(entry.name, L'\0', 260) != nullptr);
    listing.entries[index] = entry;
    const uint32_t declared = static_cast<uint32_t>(entry.unc_size);

    Outcome whole = ExtractToMemory(zip, index, 65536, declared);
    if (thorough) {
      static const uint32_t kPieces[] = {1, 3, 512, 4095, 16384};
      const uint32_t piece = kPieces[(seed + static_cast<size_t>(index)) % 5];
      if (piece >= 512 || declared <= 65536) {
        const Outcome pieces = ExtractToMemory(zip, index, piece, declared);
        FUZZ_CHECK(pieces.code == whole.code);
        if (whole.code == kZipReaderOk)
          FUZZ_CHECK(pieces.bytes == whole.bytes);
      }
      const bool folder = (entry.attr & kZipAttrDirectory) != 0;
      if (!folder) {
        const Outcome written = ExtractToDescriptor(zip, index, declared);
        FUZZ_CHECK((written.code == kZipReaderOk) == (whole.code == kZipReaderOk));
        if (written.code == kZipReaderOk)
          FUZZ_CHECK(written.bytes == whole.bytes);
        ExtractToFile(zip, index, declared);
      }
      // The record again, after extraction moved the reader on.
      ZipReaderEntry again;
      FUZZ_CHECK(Checked(ZipReaderGetItem(zip, index, &again)) == kZipReaderOk);
      FUZZ_CHECK(SameEntry(entry, again));
    }
    listing.extracted[index] = std::move(whole);
  }
  const int listed = static_cast<int>(listing.item_codes.size());
  if (thorough && listed > 0) {
    // Looking entries up out of order reads the directory from the start again.
    for (int index : {listed - 1, 0, listed / 2}) {
      ZipReaderEntry entry;
      const int code = Checked(ZipReaderGetItem(zip, index, &entry));
      FUZZ_CHECK(code == listing.item_codes[static_cast<size_t>(index)]);
      if (code == kZipReaderOk)
        FUZZ_CHECK(SameEntry(entry, listing.entries.at(index)));
    }
  }
  return listing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20)
    return 0;
  Scratch& scratch = GetScratch();

  ZipReaderHandle zip = ZipReaderOpen(data, static_cast<uint32_t>(size), kZipReaderMemory);
  Listing from_memory;
  from_memory.open_code = Checked(ZipReaderLastResult());
  FUZZ_CHECK((zip != nullptr) == (from_memory.open_code == kZipReaderOk));
  if (zip) {
    from_memory = Walk(zip, true, size);
    FUZZ_CHECK(Checked(ZipReaderClose(zip)) == kZipReaderOk);
  }

  // The same archive from a descriptor positioned behind a prefix of other bytes.
  const size_t prefix = 1 + size % 97;
  const std::string filler(prefix, 'P');
  FUZZ_CHECK(ftruncate(scratch.source_fd, 0) == 0);
  FUZZ_CHECK(pwrite(scratch.source_fd, filler.data(), prefix, 0) == static_cast<ssize_t>(prefix));
  if (size > 0) {
    FUZZ_CHECK(pwrite(scratch.source_fd, data, size, static_cast<off_t>(prefix)) ==
               static_cast<ssize_t>(size));
  }
  FUZZ_CHECK(lseek(scratch.source_fd, static_cast<off_t>(prefix), SEEK_SET) ==
             static_cast<off_t>(prefix));
  zip = ZipReaderOpen(&scratch.source_fd, 0, kZipReaderDescriptor);
  const int open_code = Checked(ZipReaderLastResult());
  FUZZ_CHECK(open_code == from_memory.open_code);
  if (zip) {
    const Listing from_descriptor = Walk(zip, false, size);
    FUZZ_CHECK(Checked(ZipReaderClose(zip)) == kZipReaderOk);
    FUZZ_CHECK(from_descriptor.count == from_memory.count);
    FUZZ_CHECK(from_descriptor.item_codes == from_memory.item_codes);
    for (const auto& [index, entry] : from_memory.entries) {
      FUZZ_CHECK(SameEntry(from_descriptor.entries.at(index), entry));
      FUZZ_CHECK(from_descriptor.extracted.at(index).code == from_memory.extracted.at(index).code);
      FUZZ_CHECK(from_descriptor.extracted.at(index).bytes ==
                 from_memory.extracted.at(index).bytes);
    }
  }
  FUZZ_CHECK(lseek(scratch.source_fd, 0, SEEK_CUR) == static_cast<off_t>(prefix));
  return 0;
}
