/*
 * Reads a four-part version from a named section of an ELF file and chooses the version reported
 * for the running program. ReadStamp goes from the file header to the section table, the name
 * table and then the section's data, finding each by offsets read before. Sizes taken from the
 * file are bounded before a buffer is made from them. A failed check ends in an empty text, which
 * makes GetAppFileVersion fall back to the configuration's version.
 */
#include "ceflib/common/util/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/os/program_dir.h"
#include "ceflib/common/config.h"

namespace util {
namespace {

constexpr char kSectionName[] = "tutorly_file_version";
constexpr size_t kMaxStamp = 64;

// pread may deliver fewer bytes than asked for, hence the loop. End of file counts as failure, so
// true means that the whole buffer was filled.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n =
        pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// "a.b.c.d" with each part 0..65535 (the width of a version word half).
bool IsFourPartVersion(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  // The bound includes the end of the text, so "1.2.3." gets one more round, finds an empty part
  // there and is refused.
  while (i <= text.size()) {
    size_t start = i;
    unsigned long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[i] - '0');
      // Tested after every digit, so the value cannot grow far enough to overflow.
      if (value > 65535)
        return false;
      i++;
    }
    // Leading zeros pass up to five digits: "00001" is a valid part, "000001" is not.
    if (i == start || i - start > 5)
      return false;
    parts++;
    if (i == text.size())
      break;
    if (text[i] != '.')
      return false;
    i++;
  }
  return parts == 4;
}

std::string ReadStamp(int fd) {
  Elf64_Ehdr header;
  if (!ReadAt(fd, 0, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shnum > 4096 || header.e_shstrndx >= header.e_shnum) {
    return std::string();
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return std::string();
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size == 0 || names.sh_size > (1u << 20))
    return std::string();
  // The extra zero byte ends the last name even if the table in the file does not, so strcmp stays
  // inside the buffer.
  std::vector<char> name_table(names.sh_size + 1, '\0');
  if (!ReadAt(fd, names.sh_offset, name_table.data(), names.sh_size))
    return std::string();
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size ||
        std::strcmp(&name_table[section.sh_name], kSectionName) != 0 ||
        section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > kMaxStamp) {
      continue;
    }
    std::vector<char> data(section.sh_size + 1, '\0');
    if (!ReadAt(fd, section.sh_offset, data.data(), section.sh_size))
      return std::string();
    std::string text(data.data());  // up to the first NUL
    // The first section that fits decides; a malformed stamp is not followed by a search for
    // another.
    return IsFourPartVersion(text) ? text : std::string();
  }
  return std::string();
}

}  // namespace

std::string ReadFileVersionStamp(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::string();
  std::string version = ReadStamp(fd);
  close(fd);
  return version;
}

std::string GetAppFileVersion() {
  std::string version = GetConfigVersion();
  std::string path = plat::ProgramPath();
  if (path.empty())
    return "0.0.0.0";
  std::string stamped = ReadFileVersionStamp(path);
  return stamped.empty() ? version : stamped;
}

}  // namespace util
