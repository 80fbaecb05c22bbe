// The client's UTF-8 codec. Wide text is std::wstring (one code point per wchar_t here);
// narrow text is UTF-8. Invalid input becomes U+FFFD, never an error.
#pragma once

#include <string>

namespace plat {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace plat
