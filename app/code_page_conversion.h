// Code-page conversions between byte strings and wide strings. Every code page is UTF-8
// here, the system's "ANSI" page included; bytes that are not UTF-8 become U+FFFD. An empty
// input gives an empty output. Any thread.
#pragma once

#include <string>

std::wstring multiByteToWide(const std::string& text, unsigned int codePage);
std::string wideToMultiByte(const std::wstring& text, unsigned int codePage);
