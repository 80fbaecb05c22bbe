/*
 * Gives the program's own paths as wide strings and reads whole text files into memory with
 * normalized line ends.
 */
#include "ceflib/common/util/program_files.h"

#include <fstream>

#include "base/os/program_dir.h"
#include "ceflib/common/util/text_time.h"

namespace util {

std::wstring GetExeDir() {
  return AnsiToWide(plat::ProgramDir());
}
std::wstring GetAppDir() {
  return GetExeDir();
}
std::wstring GetModulePath() {
  return AnsiToWide(plat::ProgramPath());
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open())
    return std::string();
  std::string data;
  char buf[65536];
  // The last, partly filled block makes read() fail but still has a count. A file of 70000 bytes
  // arrives as 65536 and then 4464; testing read() alone would lose the tail.
  while (in.read(buf, sizeof(buf)) || in.gcount() > 0)
    data.append(buf, static_cast<size_t>(in.gcount()));
  size_t nul = data.find('\0');
  if (nul != std::string::npos)
    data.resize(nul);
  // Line ends as a reader on Windows sees them: CR LF becomes LF.
  std::string text;
  text.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR, or one at the very end, is kept.
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
      continue;
    text.push_back(data[i]);
  }
  return text;
}

std::string ReadTextFile(const std::wstring& path) {
  return ReadTextFile(WideToUtf8(path));
}

}  // namespace util
