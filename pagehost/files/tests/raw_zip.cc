/*
 * Assembles ZIP archives in memory field by field, so that tests can choose header values and
 * damage. BuildZip turns each entry into a local header with its data and a central record,
 * collects the two kinds in separate strings, and joins them with an end record once all offsets
 * and sizes are known. The sizes in the headers are taken before the data is damaged, so they keep
 * describing the intact entry.
 */
#include "pagehost/files/tests/raw_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace ziptest {
namespace {

// ZIP fields are little-endian: 0x0403 goes out as 03 and then 04.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// Negative window bits give a raw deflate stream without zlib's header and trailer, the form ZIP
// entries hold. The output is sized from deflateBound so that the single Z_FINISH call can
// complete.
std::string RawDeflate(const std::string& data) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

std::string BuildZip(const std::vector<RawEntry>& entries) {
  std::string body;
  std::string central;
  std::vector<std::string> records;  // each entry's central record
  for (const RawEntry& e : entries) {
    // The copied record keeps the earlier entry's local offset, so both point at the same data.
    // at() throws if repeat_of names an entry that is not built yet.
    if (e.repeat_of >= 0) {
      records.push_back(records.at(static_cast<size_t>(e.repeat_of)));
      central += records.back();
      continue;
    }
    const size_t record_start = central.size();
    std::string packed = e.deflate ? RawDeflate(e.data) : e.data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    if (e.wrong_crc)
      crc ^= 0x1234u;
    const uint32_t packed_size = static_cast<uint32_t>(packed.size());
    if (e.cut_data)
      packed.resize(packed.size() / 2);
    if (e.garbled_data)
      std::fill(packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2), packed.end(),
                '\0');
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(body.size());

    Put32(body, 0x04034b50u);
    Put16(body, 20);
    Put16(body, 0);
    Put16(body, method);
    Put32(body, e.dos_time);
    Put32(body, crc);
    Put32(body, packed_size);
    Put32(body, static_cast<uint32_t>(e.data.size()));
    Put16(body, static_cast<uint32_t>(e.name.size()));
    Put16(body, static_cast<uint32_t>(e.local_extra.size()));
    body += e.name;
    body += e.local_extra;
    body += packed;

    Put32(central, 0x02014b50u);
    Put16(central, (3 << 8) | 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, method);
    Put32(central, e.dos_time);
    Put32(central, crc);
    Put32(central, packed_size);
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put16(central, static_cast<uint32_t>(e.name.size()));
    // The central extra length is 0 even when local_extra is set, so those bytes exist only in the
    // local header.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.external_attr);
    Put32(central, offset);
    central += e.name;
    records.push_back(central.substr(record_start));
  }
  std::string out = body + central;
  Put32(out, 0x06054b50u);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, static_cast<uint32_t>(body.size()));
  Put16(out, 0);
  return out;
}

RawEntry FolderEntry(const std::string& name) {
  RawEntry e;
  e.name = name;
  // Deflating empty data still yields bytes; storing it keeps the packed size at 0.
  e.deflate = false;
  e.external_attr = 0x41ed0010u;
  return e;
}

std::string UtExtra(uint32_t mtime, uint32_t atime) {
  std::string out = "UT";
  // Nine bytes follow: one flag byte and two 4-byte times. The flag value 3 sets bits 0 and 1, for
  // modification and access time.
  Put16(out, 9);
  out.push_back(3);
  Put32(out, mtime);
  Put32(out, atime);
  return out;
}

std::string Pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

}  // namespace ziptest
