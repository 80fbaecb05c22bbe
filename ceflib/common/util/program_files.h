// The program folder and whole-text reads: what the configuration reader needs, kept
// beneath util/files.h (which includes this header and adds the cache folders that the
// configuration names). Wide paths are std::wstring, narrow paths UTF-8.
#pragma once

#include <string>

namespace util {

std::wstring GetExeDir();      // the program folder, no trailing "/"
std::wstring GetAppDir();      // the same folder
std::wstring GetModulePath();  // the running program's full path

// The whole file as text, with the CR of every CR LF dropped and cut at the first NUL;
// empty when it cannot be read.
std::string ReadTextFile(const std::wstring& path);
std::string ReadTextFile(const std::string& path);

}  // namespace util
