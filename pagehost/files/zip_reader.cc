/*
 * Reads ZIP archives from a descriptor, a named file or a memory block, and extracts single
 * entries to any of the same three. Open finds the end record, works out how many bytes lie in
 * front of the archive and notes the entries' local offsets. Later calls move one current entry
 * through the central directory, check it against its local header, and inflate or copy its data
 * in pieces with a running CRC-32. The exported functions wrap this in a handle and store each
 * result for ZipReaderLastResult. A handle keeps its position and a half-finished memory
 * extraction between calls, without any locking.
 */
#include "pagehost/files/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/common/utf8.h"
#include "base/os/program_dir.h"

namespace {

// One value for the whole process, shared by all handles and threads: it holds the result stored
// last, whichever handle that call was for.
std::atomic<int> g_last_result{0};

int Remember(int result) {
  g_last_result.store(result);
  return result;
}

constexpr size_t kInputBufferSize = 16384;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kNameBytesKept = 259;
// CopyName writes up to this many characters plus a terminating zero, so the entry's name field
// must have room for 259.
constexpr size_t kNameCharsKept = 258;
// The most name bytes read: a name of kNameCharsKept characters takes at most four bytes a
// character, so anything longer decodes to more characters and is reported empty.
constexpr size_t kNameBytesRead = kNameCharsKept * 4 + 1;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Where the archive's bytes come from: a descriptor (read with pread, so the caller's file
// position never moves) or a memory block. Reads past the end come back short.
class Source {
 public:
  // Only the descriptor is owned here. A memory block belongs to the caller and must outlive the
  // reader.
  ~Source() {
    if (fd_ >= 0)
      close(fd_);
  }

  void SetDescriptor(int fd, uint64_t size) {
    fd_ = fd;
    size_ = size;
  }
  void SetMemory(const uint8_t* base, uint64_t size) {
    base_ = base;
    size_ = size;
  }

  uint64_t size() const { return size_; }

  // Bytes read at |pos|; fewer than |length| at the end or after a read error (which sets
  // the sticky error flag).
  size_t Read(uint64_t pos, void* out, size_t length) {
    // Tested first so that size_ - pos below cannot wrap round.
    if (pos >= size_)
      return 0;
    if (length > size_ - pos)
      length = static_cast<size_t>(size_ - pos);
    if (base_) {
      std::memcpy(out, base_ + pos, length);
      return length;
    }
    size_t done = 0;
    while (done < length) {
      const ssize_t n = pread(fd_, static_cast<uint8_t*>(out) + done, length - done,
                              static_cast<off_t>(pos + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (n < 0)
          error_ = true;
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }
  bool ReadExact(uint64_t pos, void* out, size_t length) {
    return Read(pos, out, length) == length;
  }

 private:
  int fd_ = -1;
  const uint8_t* base_ = nullptr;
  uint64_t size_ = 0;
  bool error_ = false;
};

// A central directory record in decoded form. name_length, extra_length and comment_length keep
// the stored values even when name is cut, because GoToNext needs them to find the next record.
struct CentralHeader {
  uint16_t version = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dos_time = 0;
  uint32_t crc = 0;
  uint32_t comp_size = 0;
  uint32_t unc_size = 0;
  uint16_t name_length = 0;
  uint16_t extra_length = 0;
  uint16_t comment_length = 0;
  uint16_t disk_start = 0;
  uint16_t internal_attr = 0;
  uint32_t external_attr = 0;
  uint32_t local_offset = 0;
  std::string name;  // at most kNameBytesRead bytes, cut at a NUL
};

// The entry being read: compressed bytes pulled through a 16 KB buffer, inflated (method
// 8) or copied (method 0), with a running CRC-32.
struct OpenEntry {
  std::vector<uint8_t> input;
  size_t input_pos = 0;
  size_t input_end = 0;
  // zlib's inflate state refers back to this structure, so it must stay at one address; the entry
  // lives on the heap and only its pointer moves.
  z_stream stream{};
  bool inflating = false;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t expected_crc = 0;
  uint64_t read_pos = 0;        // next compressed byte in the source
  uint32_t comp_remaining = 0;  // compressed bytes not yet read
  uint32_t unc_remaining = 0;   // uncompressed bytes not yet delivered
  bool failed = false;          // unreadable data, an inflate error, or data ending early

  ~OpenEntry() {
    if (inflating)
      inflateEnd(&stream);
  }
};

// The high half is the date and the low half the time, with years counted from 1980 and seconds in
// steps of two. 0x5a8c6a4d splits into 0x5a8c (45, 4, 12) and 0x6a4d (13, 18, 13), which is
// 2025-04-12 13:18:26. DOS times carry no zone; timegm takes them as UTC.
int64_t DosTimeToUnix(uint32_t dos) {
  const uint32_t date = dos >> 16;
  const uint32_t time = dos & 0xffff;
  struct tm tm {};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7f) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1f);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3f);
  tm.tm_sec = static_cast<int>((time & 0x1f) * 2);
  return static_cast<int64_t>(timegm(&tm));
}

// The upper 16 bits are a Unix mode, the low byte DOS attributes, and either can mark a folder.
// Read-only follows from the DOS bit or from a missing owner write bit: 0x81240000 (0444) gives
// normal plus read-only, 0x81a40000 (0644) gives normal alone.
uint32_t AttributesOf(uint32_t external) {
  uint32_t attr = kZipAttrNormal;
  if ((external & 0x40000000u) || (external & 0x10u))
    attr |= kZipAttrDirectory;
  if (external & 0x20u)
    attr |= kZipAttrArchive;
  if (external & 0x02u)
    attr |= kZipAttrHidden;
  if (external & 0x04u)
    attr |= kZipAttrSystem;
  if ((external & 0x01u) || !(external & 0x00800000u))
    attr |= kZipAttrReadOnly;
  return attr;
}

// Replaces the DOS-based times with those of the first extended-timestamp ("UT") block of
// the local extra field.
void ApplyExtendedTimes(const std::vector<uint8_t>& extra, ZipReaderEntry* entry) {
  size_t pos = 0;
  // Five bytes are an id, a size and one flag byte. pos never passes extra.size() here, so the
  // subtraction cannot wrap.
  while (extra.size() - pos >= 5) {
    const uint8_t* block = extra.data() + pos;
    const size_t size = Le16(block + 2);
    if (block[0] == 'U' && block[1] == 'T') {
      const uint8_t flags = block[4];
      size_t at = pos + 5;
      // Times follow the flags in this order and only for the bits set. With flags 3 in the first
      // block, mtime is read at offset 5 and atime at offset 9, while ctime keeps its DOS time.
      int64_t* const targets[3] = {&entry->mtime, &entry->atime, &entry->ctime};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1 << bit)))
          continue;
        if (at + 4 > extra.size())
          break;
        *targets[bit] = static_cast<int64_t>(Le32(extra.data() + at));
        at += 4;
      }
      return;
    }
    pos += size + 4;
    if (pos > extra.size())
      return;
  }
}

// A name over the limit becomes empty and is not cut, so two long names cannot turn into the same
// shortened one. The copy includes the terminating zero.
void CopyName(const std::string& name, ZipReaderEntry* entry) {
  std::wstring wide = plat::Utf8ToWide(name);
  if (wide.size() > kNameCharsKept)
    wide.clear();
  std::wmemcpy(entry->name, wide.c_str(), wide.size() + 1);
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Compares whole components, split at both kinds of slash: "x/../y" matches, "a..b" does not. An
// empty path is one empty component and does not match.
bool HasDotDotComponent(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2)
      return true;
    start = end + 1;
  }
  return false;
}

// Creates every folder of |path| in turn (existing ones are left alone).
void MakeFolders(const std::string& path) {
  // Starting at 1 skips a leading slash. "/r/deep/er" makes "/r", "/r/deep" and, after the loop,
  // "/r/deep/er". mkdir results are ignored, as the call also fails for a folder that already
  // exists.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    mkdir(path.substr(0, pos).c_str(), 0777);
  if (!path.empty() && path.back() != '/')
    mkdir(path.c_str(), 0777);
}

// One open archive. Offsets stored in the archive count from its own start, so bytes_before_ is
// added wherever one is turned into a source position. The current entry (current_ with its index
// and offset) and the stored record (last_) can differ, which SelectEntry settles before an
// extraction.
class ZipReader {
 public:
  int Open(const void* source, uint32_t length, int kind);
  int GetItem(int index, ZipReaderEntry* entry);
  int Extract(int index, void* destination, uint32_t length, int kind);

 private:
  int FindEndRecord(uint64_t* position);
  bool ReadCentralHeader();
  bool GoToFirst();
  bool GoToNext();
  int Locate(int index);
  int CheckLocalHeader(uint64_t* data_start, std::vector<uint8_t>* extra);
  int OpenCurrentEntry(uint64_t data_start);
  size_t ReadEntry(uint8_t* out, size_t length);
  int CloseEntry();
  void CloseMemoryEntry();
  int ExtractToDescriptor(int fd);
  int ExtractToFile(const std::string& destination, bool is_directory);
  // Ends a partial read into memory, reads entry |index|'s record into |entry| and makes it
  // the current entry.
  int SelectEntry(int index, ZipReaderEntry* entry);
  // Checks the current entry's local header and opens its data for reading.
  int OpenSelectedEntry();
  int ExtractToMemory(int index, uint8_t* buffer, uint32_t length);
  std::string Resolve(const std::string& destination) const;
  void CollectLocalOffsets();

  Source source_;
  // Where the search for the end record begins; set back to 0 once bytes_before_ is known, which
  // then covers the same bytes.
  uint64_t start_offset_ = 0;
  uint64_t bytes_before_ = 0;
  uint32_t entry_count_ = 0;
  uint64_t central_offset_ = 0;
  uint64_t current_offset_ = 0;
  uint32_t current_index_ = 0;
  CentralHeader current_;
  bool current_valid_ = false;
  std::unique_ptr<OpenEntry> entry_;
  // The entry whose extraction to memory is still under way, or -1; entry_ then holds its state
  // between calls.
  int memory_index_ = -1;
  // The last record GetItem read in full; it also supplies the times ExtractToDescriptor sets.
  ZipReaderEntry last_{};
  int last_index_ = -1;
  std::string root_;
  bool open_ = false;
  // The entries' local header offsets, ascending, with a count of the records naming each
  // (an entry's data must end before the next entry or the central directory begins).
  std::map<uint32_t, uint32_t> local_offsets_;
};

int ZipReader::Open(const void* source, uint32_t length, int kind) {
  if (open_)
    return kZipReaderAlreadyOpen;
  if (!source || kind < kZipReaderDescriptor || kind > kZipReaderMemory)
    return kZipReaderBadArgument;
  struct stat st;
  if (kind == kZipReaderDescriptor) {
    const int given = *static_cast<const int*>(source);
    if (fstat(given, &st) != 0 || !S_ISREG(st.st_mode))
      return kZipReaderNotADiskFile;
  }
  root_ = plat::ProgramDir() + "/";

  if (kind == kZipReaderDescriptor) {
    const int given = *static_cast<const int*>(source);
    // The duplicate lets the caller close its own descriptor. Both share one file position, which
    // is why the source reads with pread and why the position found here is the caller's.
    const int fd = fcntl(given, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
      return kZipReaderDupFailed;
    const off_t position = lseek(fd, 0, SEEK_CUR);
    source_.SetDescriptor(fd, static_cast<uint64_t>(st.st_size));
    start_offset_ = position > 0 ? static_cast<uint64_t>(position) : 0;
  } else if (kind == kZipReaderFileName) {
    const std::string path = plat::WideToUtf8(static_cast<const wchar_t*>(source));
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the S_ISREG test then
    // refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      return kZipReaderOpenFailed;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return kZipReaderOpenFailed;
    }
    source_.SetDescriptor(fd, static_cast<uint64_t>(st.st_size));
  } else {
    source_.SetMemory(static_cast<const uint8_t*>(source), length);
  }

  uint64_t end_record = 0;
  int result = FindEndRecord(&end_record);
  if (result != 0)
    return result;
  uint8_t record[22];
  if (!source_.ReadExact(end_record, record, sizeof(record)))
    return kZipReaderNoEndRecord;
  const uint16_t this_disk = Le16(record + 4);
  const uint16_t central_disk = Le16(record + 6);
  const uint16_t entries_here = Le16(record + 8);
  const uint16_t entries_total = Le16(record + 10);
  const uint32_t central_size = Le32(record + 12);
  const uint32_t central_offset = Le32(record + 16);
  if (entries_total != entries_here || this_disk != 0 || central_disk != 0)
    return kZipReaderBadArchive;
  // The directory lies between the archive's start (a descriptor's position) and the end
  // record: bytes before the position are not the archive's.
  if (end_record < start_offset_ + central_offset + central_size)
    return kZipReaderBadArchive;
  // With 3000 bytes in front of the archive the end record lies at 3000 + offset + size, so 3000
  // is left. The cast keeps the sum from wrapping at 32 bits.
  bytes_before_ = end_record - (static_cast<uint64_t>(central_offset) + central_size);
  entry_count_ = entries_total;
  central_offset_ = central_offset;
  start_offset_ = 0;
  // This walk leaves a later entry current, so GoToFirst follows it. That result is not needed: an
  // archive without entries is valid, and an unreadable first record is reported by Locate when an
  // entry is asked for.
  CollectLocalOffsets();
  GoToFirst();
  open_ = true;
  return kZipReaderOk;
}

void ZipReader::CollectLocalOffsets() {
  local_offsets_.clear();
  // Stops at the first unreadable record. Entries behind it get no offset here, and GoToNext
  // cannot reach them either.
  for (bool more = GoToFirst(); more; more = GoToNext())
    ++local_offsets_[current_.local_offset];
}

// Searches the last 64 KB backwards, in windows of 1028 bytes stepping by 1024, for the
// end-of-central-directory signature; the match nearest to the end wins. Positions are
// absolute: the archive itself starts at start_offset_.
int ZipReader::FindEndRecord(uint64_t* position) {
  constexpr uint64_t kWindow = 1024;
  if (source_.size() < start_offset_)
    return kZipReaderNoEndRecord;
  const uint64_t archive_size = source_.size() - start_offset_;
  const uint64_t max_back = archive_size < 0xffff ? archive_size : 0xffff;
  std::vector<uint8_t> buffer(kWindow + 4);
  uint64_t back = 4;
  while (back < max_back) {
    // For 5000 bytes the first window is 3972 to 5000 and the second 2948 to 3976. The four shared
    // bytes make sure that a signature lying across the border is found.
    back = back + kWindow > max_back ? max_back : back + kWindow;
    const uint64_t read_pos = archive_size - back;
    const size_t read_size =
        static_cast<size_t>(std::min<uint64_t>(kWindow + 4, archive_size - read_pos));
    if (!source_.ReadExact(start_offset_ + read_pos, buffer.data(), read_size))
      return kZipReaderNoEndRecord;
    for (size_t i = read_size - 3; i-- > 0;) {
      if (Le32(buffer.data() + i) == kEndRecordSignature) {
        *position = start_offset_ + read_pos + i;
        return kZipReaderOk;
      }
    }
  }
  return kZipReaderNoEndRecord;
}

bool ZipReader::ReadCentralHeader() {
  // Cleared first so that a failure leaves no valid current entry; current_ itself changes only
  // after the whole record was read.
  current_valid_ = false;
  uint8_t h[kCentralHeaderSize];
  const uint64_t pos = bytes_before_ + current_offset_;
  if (!source_.ReadExact(pos, h, sizeof(h)) || Le32(h) != kCentralSignature)
    return false;
  CentralHeader c;
  c.version = Le16(h + 4);
  c.version_needed = Le16(h + 6);
  c.flags = Le16(h + 8);
  c.method = Le16(h + 10);
  c.dos_time = Le32(h + 12);
  c.crc = Le32(h + 16);
  c.comp_size = Le32(h + 20);
  c.unc_size = Le32(h + 24);
  c.name_length = Le16(h + 28);
  c.extra_length = Le16(h + 30);
  c.comment_length = Le16(h + 32);
  c.disk_start = Le16(h + 34);
  c.internal_attr = Le16(h + 36);
  c.external_attr = Le32(h + 38);
  c.local_offset = Le32(h + 42);
  const size_t kept = std::min<size_t>(c.name_length, kNameBytesRead);
  c.name.resize(kept);
  if (kept && !source_.ReadExact(pos + kCentralHeaderSize, c.name.data(), kept))
    return false;
  c.name.resize(std::strlen(c.name.c_str()));
  current_ = std::move(c);
  current_valid_ = true;
  return true;
}

bool ZipReader::GoToFirst() {
  current_offset_ = central_offset_;
  current_index_ = 0;
  return entry_count_ > 0 && ReadCentralHeader();
}

bool ZipReader::GoToNext() {
  if (!current_valid_ || current_index_ + 1 >= entry_count_)
    return false;
  current_offset_ +=
      kCentralHeaderSize + current_.name_length + current_.extra_length + current_.comment_length;
  ++current_index_;
  return ReadCentralHeader();
}

// Makes |index| the current entry, reading forward from the first entry when it lies
// behind the current one.
int ZipReader::Locate(int index) {
  const uint32_t wanted = static_cast<uint32_t>(index);
  // Callers have checked that index is below entry_count_. Going from entry 4 to entry 2 means
  // reading 0, 1 and 2, as a record's length leads only to the one after it.
  if (!current_valid_ || wanted < current_index_) {
    if (!GoToFirst())
      return kZipReaderBadArchive;
  }
  while (current_index_ < wanted) {
    if (!GoToNext())
      return kZipReaderBadArchive;
  }
  return current_valid_ ? kZipReaderOk : kZipReaderBadArchive;
}

// Compares the current central record with its local header and finds where the data begins. That
// start must come from the local extra length, which can differ from the central one. The sizes
// and CRC-32 used for reading are the central ones.
int ZipReader::CheckLocalHeader(uint64_t* data_start, std::vector<uint8_t>* extra) {
  uint8_t h[kLocalHeaderSize];
  const uint64_t pos = bytes_before_ + current_.local_offset;
  if (!source_.ReadExact(pos, h, sizeof(h)) || Le32(h) != kLocalSignature)
    return kZipReaderLocalHeaderBad;
  const uint16_t flags = Le16(h + 6);
  const uint16_t method = Le16(h + 8);
  if (method != current_.method || (method != 0 && method != Z_DEFLATED))
    return kZipReaderLocalHeaderBad;
  // Bit 3 says that the CRC-32 and sizes follow the data, so the local fields may be zero and are
  // not compared.
  if (!(flags & 8)) {
    if (Le32(h + 14) != current_.crc || Le32(h + 18) != current_.comp_size ||
        Le32(h + 22) != current_.unc_size) {
      return kZipReaderLocalHeaderBad;
    }
  }
  if (Le16(h + 26) != current_.name_length)
    return kZipReaderLocalHeaderBad;
  const uint16_t extra_length = Le16(h + 28);
  const uint64_t extra_pos = pos + kLocalHeaderSize + current_.name_length;
  extra->resize(extra_length);
  if (extra_length && !source_.ReadExact(extra_pos, extra->data(), extra_length))
    return kZipReaderLocalExtraBad;
  *data_start = extra_pos + extra_length;
  // Each entry owns its bytes: data shared by several records, or running into the next
  // entry or the central directory, would let a small archive unpack to any size.
  auto at = local_offsets_.find(current_.local_offset);
  if (at == local_offsets_.end() || at->second != 1)
    return kZipReaderBadArchive;
  const auto next = std::next(at);
  const uint64_t limit =
      bytes_before_ + (next == local_offsets_.end() ? central_offset_ : next->first);
  // A header at 0 with a 7-byte name and no extra field puts the data at 37; if the next entry
  // starts at 100, at most 63 compressed bytes are accepted.
  if (*data_start + current_.comp_size > limit)
    return kZipReaderBadArchive;
  return kZipReaderOk;
}

int ZipReader::GetItem(int index, ZipReaderEntry* entry) {
  if (!entry || index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= entry_count_))
    return kZipReaderBadArgument;
  // A call with valid arguments, even one for the count, ends a partial memory extraction; the
  // next piece asked for then starts the entry over.
  CloseMemoryEntry();
  if (index == -1) {
    std::memset(entry, 0, sizeof(*entry));
    entry->index = static_cast<int32_t>(entry_count_);
    return kZipReaderOk;
  }
  if (index == last_index_) {
    *entry = last_;
    return kZipReaderOk;
  }
  int result = Locate(index);
  if (result != 0)
    return result;
  uint64_t data_start = 0;
  std::vector<uint8_t> extra;
  result = CheckLocalHeader(&data_start, &extra);
  if (result != 0)
    return result;

  ZipReaderEntry e{};
  e.index = index;
  CopyName(current_.name, &e);
  e.attr = AttributesOf(current_.external_attr);
  e.atime = e.ctime = e.mtime = DosTimeToUnix(current_.dos_time);
  ApplyExtendedTimes(extra, &e);
  e.comp_size = static_cast<int32_t>(current_.comp_size);
  e.unc_size = static_cast<int32_t>(current_.unc_size);
  // Stored only on full success, so after a failed call last_ is still the earlier record although
  // the current entry may have moved.
  last_ = e;
  last_index_ = index;
  *entry = e;
  return kZipReaderOk;
}

int ZipReader::OpenCurrentEntry(uint64_t data_start) {
  auto entry = std::make_unique<OpenEntry>();
  entry->input.resize(kInputBufferSize);
  entry->method = current_.method;
  if (entry->method == Z_DEFLATED) {
    if (inflateInit2(&entry->stream, -MAX_WBITS) != Z_OK)
      return kZipReaderIoFailed;
    entry->inflating = true;
  }
  entry->expected_crc = current_.crc;
  entry->read_pos = data_start;
  entry->comp_remaining = current_.comp_size;
  entry->unc_remaining = current_.unc_size;
  entry->crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  entry_ = std::move(entry);
  return kZipReaderOk;
}

// Produces up to |length| bytes of the open entry. Returns the bytes produced; an
// unreadable or damaged entry marks the entry failed and returns what came before.
size_t ZipReader::ReadEntry(uint8_t* out, size_t length) {
  OpenEntry& e = *entry_;
  size_t produced = 0;
  // Output stops at the declared size, even if the stream holds more.
  if (length > e.unc_remaining)
    length = e.unc_remaining;
  while (produced < length && !e.failed) {
    if (e.input_pos == e.input_end && e.comp_remaining > 0) {
      const size_t want = std::min<size_t>(kInputBufferSize, e.comp_remaining);
      const size_t got = source_.Read(e.read_pos, e.input.data(), want);
      if (got != want) {
        e.failed = true;
        break;
      }
      e.read_pos += got;
      e.comp_remaining -= static_cast<uint32_t>(got);
      e.input_pos = 0;
      e.input_end = got;
    }
    const size_t available = e.input_end - e.input_pos;
    if (e.method == 0) {
      if (available == 0) {
        e.failed = true;
        break;
      }
      const size_t n = std::min(available, length - produced);
      std::memcpy(out + produced, e.input.data() + e.input_pos, n);
      e.input_pos += n;
      produced += n;
      continue;
    }
    e.stream.next_in = e.input.data() + e.input_pos;
    e.stream.avail_in = static_cast<uInt>(available);
    e.stream.next_out = out + produced;
    e.stream.avail_out = static_cast<uInt>(length - produced);
    const int z = inflate(&e.stream, Z_SYNC_FLUSH);
    const size_t made = (length - produced) - e.stream.avail_out;
    // inflate may leave input unused when the output is full; it stays for the next round or the
    // next call.
    e.input_pos = e.input_end - e.stream.avail_in;
    produced += made;
    // A stream that ends before the requested bytes are made is shorter than declared, since
    // length was capped at what remains.
    if (z == Z_STREAM_END) {
      if (produced < length)
        e.failed = true;
      break;
    }
    // Damaged data ends here, as does a stream whose input ran out: inflate then makes no progress
    // and answers Z_BUF_ERROR.
    if (z != Z_OK && !(z == Z_BUF_ERROR && made > 0)) {
      e.failed = true;
      break;
    }
    if (made == 0 && available == 0 && e.comp_remaining == 0) {
      e.failed = true;
      break;
    }
  }
  e.crc = static_cast<uint32_t>(crc32(e.crc, out, static_cast<uInt>(produced)));
  e.unc_remaining -= static_cast<uint32_t>(produced);
  return produced;
}

// Ends the open entry: an error when its data was damaged or did not match its CRC-32.
int ZipReader::CloseEntry() {
  if (!entry_)
    return kZipReaderOk;
  int result = kZipReaderOk;
  if (entry_->failed || entry_->unc_remaining != 0)
    result = kZipReaderIoFailed;
  else if (entry_->crc != entry_->expected_crc)
    result = kZipReaderCrcMismatch;
  entry_.reset();
  return result;
}

void ZipReader::CloseMemoryEntry() {
  if (memory_index_ >= 0) {
    entry_.reset();
    memory_index_ = -1;
  }
}

// Needs an entry opened by OpenSelectedEntry. It writes at the descriptor's present position and
// neither truncates nor closes it; that is up to the caller.
int ZipReader::ExtractToDescriptor(int fd) {
  std::vector<uint8_t> buffer(kInputBufferSize);
  bool write_failed = false;
  while (entry_->unc_remaining > 0 && !entry_->failed) {
    const size_t n = ReadEntry(buffer.data(), buffer.size());
    if (n > 0 && !WriteAll(fd, buffer.data(), n)) {
      write_failed = true;
      break;
    }
  }
  // Called before write_failed is looked at, so the entry is released in either case.
  const int result = CloseEntry();
  if (write_failed)
    return kZipReaderIoFailed;
  if (result != 0)
    return result;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Set after the last write, which would otherwise change the modification time again. futimens
    // takes the access time first.
    const struct timespec times[2] = {{static_cast<time_t>(last_.atime), 0},
                                      {static_cast<time_t>(last_.mtime), 0}};
    futimens(fd, times);
  }
  return kZipReaderOk;
}

std::string ZipReader::Resolve(const std::string& destination) const {
  if (!destination.empty() && destination[0] == '/')
    return destination;
  return root_ + destination;
}

int ZipReader::ExtractToFile(const std::string& destination, bool is_directory) {
  const bool relative = destination.empty() || destination[0] != '/';
  const std::string path = Resolve(destination);
  if (is_directory) {
    MakeFolders(path);
    return kZipReaderOk;
  }
  const size_t slash = destination.rfind('/');
  // Folders are made only for relative destinations without ".." and within the length limit;
  // otherwise the folder must already exist or the open fails.
  if (relative && slash != std::string::npos) {
    const std::string folder = destination.substr(0, slash);
    if (!HasDotDotComponent(folder) && root_.size() + destination.size() <= kNameBytesKept)
      MakeFolders(root_ + folder);
  }
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link. Mode 0666 gives
  // a new file no execute bits, whatever the archive says.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0)
    return kZipReaderOpenFailed;
  int result = ExtractToDescriptor(fd);
  if (close(fd) != 0 && result == kZipReaderOk)
    result = kZipReaderIoFailed;
  // An earlier file of that name is gone too, its content having been cut by O_TRUNC.
  if (result != kZipReaderOk)
    unlink(path.c_str());
  return result;
}

// last_index_ can be 1 while a failed GetItem(3) has left entry 3 current. GetItem(1) then answers
// from last_ without moving, and Locate brings current_ back to entry 1.
int ZipReader::SelectEntry(int index, ZipReaderEntry* entry) {
  CloseMemoryEntry();
  int result = GetItem(index, entry);
  if (result == 0)
    result = Locate(index);  // a stored record may be older than the current entry
  return result;
}

int ZipReader::OpenSelectedEntry() {
  uint64_t data_start = 0;
  std::vector<uint8_t> extra;
  int result = CheckLocalHeader(&data_start, &extra);
  if (result == 0)
    result = OpenCurrentEntry(data_start);
  return result;
}

// Delivers an entry over several calls with the same index. For 40000 bytes and a buffer of 16384,
// two calls fill the buffer and answer "more data"; the third writes 7232 bytes and answers with
// the result of the final check. A call after that starts the entry again. With length 0, an entry
// that still has data answers "more data" without advancing.
int ZipReader::ExtractToMemory(int index, uint8_t* buffer, uint32_t length) {
  if (memory_index_ != index) {
    ZipReaderEntry entry;
    int result = SelectEntry(index, &entry);
    if (result == 0)
      result = OpenSelectedEntry();
    if (result != 0)
      return result;
    memory_index_ = index;
  }
  const size_t produced = ReadEntry(buffer, length);
  if (!entry_->failed && produced == length && entry_->unc_remaining > 0)
    return kZipReaderMoreData;
  memory_index_ = -1;
  const int result = CloseEntry();
  // Unreadable or damaged data has its own code for memory; a CRC-32 mismatch passes through
  // unchanged.
  if (result == kZipReaderIoFailed)
    return kZipReaderMemoryFailed;
  return result;
}

int ZipReader::Extract(int index, void* destination, uint32_t length, int kind) {
  if (!destination || kind < kZipReaderDescriptor || kind > kZipReaderMemory || index < 0 ||
      static_cast<uint32_t>(index) >= entry_count_) {
    return kZipReaderBadArgument;
  }
  if (kind == kZipReaderMemory)
    return ExtractToMemory(index, static_cast<uint8_t*>(destination), length);

  ZipReaderEntry entry;
  int result = SelectEntry(index, &entry);
  if (result != 0)
    return result;
  const bool is_directory = (entry.attr & kZipAttrDirectory) != 0;
  if (is_directory && kind == kZipReaderDescriptor)
    return kZipReaderOk;
  if (!is_directory) {
    result = OpenSelectedEntry();
    if (result != 0)
      return result;
  }
  if (kind == kZipReaderDescriptor)
    return ExtractToDescriptor(*static_cast<const int*>(destination));
  return ExtractToFile(plat::WideToUtf8(static_cast<const wchar_t*>(destination)), is_directory);
}

// Accepts a handle by its kind of 1 and a reader that is set; |result| is written only when null
// is returned.
ZipReader* ReaderOf(ZipReaderHandle handle, int* result) {
  if (!handle) {
    *result = kZipReaderBadArgument;
    return nullptr;
  }
  if (handle->kind != 1 || !handle->reader) {
    *result = kZipReaderNotAReader;
    return nullptr;
  }
  return static_cast<ZipReader*>(handle->reader);
}

}  // namespace

ZipReaderHandle ZipReaderOpen(const void* source, uint32_t length, int kind) {
  auto reader = std::make_unique<ZipReader>();
  const int result = reader->Open(source, length, kind);
  Remember(result);
  // The unique_ptr destroys the reader here, which also closes a descriptor it had taken.
  if (result != kZipReaderOk)
    return nullptr;
  auto* handle = new ZipReaderHandleRecord{1, reader.release()};
  return handle;
}

int ZipReaderGetItem(ZipReaderHandle handle, int index, ZipReaderEntry* entry) {
  int result = 0;
  ZipReader* reader = ReaderOf(handle, &result);
  return Remember(reader ? reader->GetItem(index, entry) : result);
}

int ZipReaderExtractItem(ZipReaderHandle handle,
                         int index,
                         void* destination,
                         uint32_t length,
                         int kind) {
  int result = 0;
  ZipReader* reader = ReaderOf(handle, &result);
  return Remember(reader ? reader->Extract(index, destination, length, kind) : result);
}

int ZipReaderClose(ZipReaderHandle handle) {
  int result = 0;
  ZipReader* reader = ReaderOf(handle, &result);
  if (!reader)
    return Remember(result);
  // This also closes the reader's own descriptor, while the caller's stays open. The handle must
  // not be used afterwards.
  delete reader;
  delete handle;
  return Remember(kZipReaderOk);
}

int ZipReaderLastResult() {
  return g_last_result.load();
}
