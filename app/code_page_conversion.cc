/*
 * Both directions ignore the code page argument and hand non-empty text to the shared UTF-8
 * converters.
 */
#include "app/code_page_conversion.h"

#include "base/common/utf8.h"

std::wstring multiByteToWide(const std::string& text, unsigned int /*codePage*/) {
  return text.empty() ? std::wstring() : plat::Utf8ToWide(text);
}

std::string wideToMultiByte(const std::wstring& text, unsigned int /*codePage*/) {
  return text.empty() ? std::string() : plat::WideToUtf8(text);
}
