// The client's UTF-8 codec. Wide text is std::wstring (one code point per wchar_t here);
// narrow text is UTF-8. Invalid input becomes U+FFFD, never an error.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The length of the valid UTF-8 sequence that starts at |text| (of |size| bytes): 1 for
// ASCII, 0 when the bytes are not one character (a stray or missing continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF, or too few bytes).
size_t Utf8SequenceLength(const char* text, size_t size);

// Whether every byte of |text| belongs to a valid UTF-8 sequence.
bool IsUtf8(const std::string& text);

// |text| itself when it is UTF-8; otherwise |text| with each invalid sequence as U+FFFD,
// as the codec reads it (WideToUtf8(Utf8ToWide(text))).
std::string ValidUtf8(const std::string& text);

// |text| cut to at most |max_bytes| bytes, never inside a UTF-8 sequence: a cut that would
// fall inside one moves back to where that sequence starts.
std::string CutUtf8(const std::string& text, size_t max_bytes);

}  // namespace plat
