/*
 * Converts between UTF-8 bytes and the wide string kept in str_, with a null C string treated as
 * empty.
 */
#include "include/internal/cef_string.h"

#include "base/common/utf8.h"

CefString::CefString(const std::string& utf8) : str_(plat::Utf8ToWide(utf8)) {}

CefString::CefString(const char* utf8) : str_(utf8 ? plat::Utf8ToWide(utf8) : std::wstring()) {}

CefString& CefString::operator=(const std::string& utf8) {
  str_ = plat::Utf8ToWide(utf8);
  return *this;
}

CefString& CefString::operator=(const char* utf8) {
  str_ = utf8 ? plat::Utf8ToWide(utf8) : std::wstring();
  return *this;
}

std::string CefString::ToString() const {
  return plat::WideToUtf8(str_);
}

bool CefString::FromString(const std::string& utf8) {
  str_ = plat::Utf8ToWide(utf8);
  return true;
}

bool CefString::FromASCII(const char* ascii) {
  str_.clear();
  if (!ascii)
    return true;
  for (const char* p = ascii; *p; ++p) {
    // The cast matters where char is signed: byte 0xE9 would read as -23 and pass as ASCII. One
    // such byte empties the string, so no partial prefix is left.
    if (static_cast<unsigned char>(*p) >= 0x80) {
      str_.clear();
      return false;
    }
    str_.push_back(static_cast<wchar_t>(*p));
  }
  return true;
}

std::ostream& operator<<(std::ostream& os, const CefString& s) {
  return os << s.ToString();
}
