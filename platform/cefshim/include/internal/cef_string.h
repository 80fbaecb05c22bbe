// CefString: the engine's text type. On Linux it holds wide text (one code point per
// wchar_t); it converts to and from UTF-8 std::string implicitly, as the engine's API
// expects callers to pass either.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

// Holds text as one std::wstring and converts at the edges: narrow input is taken as UTF-8, and
// ToString encodes back on each call. Equality, order and hash work on the wide form, except the
// comparison with std::string, which compares UTF-8 bytes. A null wide pointer becomes empty text.
class CefString {
 public:
  typedef wchar_t char_type;
  typedef std::wstring StringType;

  CefString() = default;
  CefString(const std::string& utf8);
  CefString(const char* utf8);
  CefString(const std::wstring& wide) : str_(wide) {}
  CefString(std::wstring&& wide) : str_(std::move(wide)) {}
  CefString(const wchar_t* wide) : str_(wide ? wide : L"") {}
  // Takes exactly length characters, so the input needs no terminator and embedded zeros are kept.
  CefString(const wchar_t* wide, size_t length) : str_(wide ? std::wstring(wide, length) : L"") {}

  CefString& operator=(const std::string& utf8);
  CefString& operator=(const char* utf8);
  CefString& operator=(const std::wstring& wide) {
    str_ = wide;
    return *this;
  }
  CefString& operator=(const wchar_t* wide) {
    str_ = wide ? wide : L"";
    return *this;
  }

  // UTF-8 form.
  std::string ToString() const;
  std::wstring ToWString() const { return str_; }
  bool FromString(const std::string& utf8);
  bool FromWString(const std::wstring& wide) {
    str_ = wide;
    return true;
  }
  bool FromASCII(const char* ascii);

  operator std::string() const { return ToString(); }
  operator std::wstring() const { return str_; }

  // The pointer is valid only until this string is changed or destroyed.
  const wchar_t* c_str() const { return str_.c_str(); }
  // Counts wchar_t units, not UTF-8 bytes: "é" has length 1 here but 2 bytes in ToString().
  size_t length() const { return str_.length(); }
  size_t size() const { return str_.size(); }
  bool empty() const { return str_.empty(); }
  void clear() { str_.clear(); }
  int compare(const CefString& other) const { return str_.compare(other.str_); }
  const std::wstring& wide() const { return str_; }

 private:
  std::wstring str_;
};

inline bool operator==(const CefString& a, const CefString& b) {
  return a.wide() == b.wide();
}
inline bool operator!=(const CefString& a, const CefString& b) {
  return !(a == b);
}
// Orders by character value, without locale or case rules: "Z" (90) sorts before "a" (97).
inline bool operator<(const CefString& a, const CefString& b) {
  return a.wide() < b.wide();
}
inline bool operator==(const CefString& a, const char* b) {
  return a == CefString(b);
}
inline bool operator!=(const CefString& a, const char* b) {
  return !(a == CefString(b));
}
// Encodes a instead of decoding b, so the bytes of b are compared as they stand.
inline bool operator==(const CefString& a, const std::string& b) {
  return a.ToString() == b;
}
inline bool operator!=(const CefString& a, const std::string& b) {
  return !(a == b);
}
// A null b equals empty text, as the constructor maps it to L"".
inline bool operator==(const CefString& a, const wchar_t* b) {
  return a == CefString(b);
}
inline bool operator!=(const CefString& a, const wchar_t* b) {
  return !(a == CefString(b));
}

std::ostream& operator<<(std::ostream& os, const CefString& s);

namespace std {
template <>
struct hash<CefString> {
  // Hashes the same wide text that operator== compares, so equal strings share a hash, as
  // unordered containers require.
  size_t operator()(const CefString& s) const { return std::hash<std::wstring>()(s.wide()); }
};
}  // namespace std
