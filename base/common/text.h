// Small text rules every area shares: ASCII case folding, whitespace trimming and hex
// digits, so that header names, hosts, schemes, escapes and file contents are read the
// same way everywhere.
#pragma once

#include <string>

namespace plat {

// |text| with ASCII letters in lower case; other bytes (UTF-8 included) unchanged.
std::string Lower(std::string text);

// Whether |text| begins with |prefix|, ASCII letters compared without case (never the C
// library's folding, which follows the program's locale: Turkish rules do not fold "I").
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

// |text| without leading and trailing ASCII white space (blank, \t, \n, \v, \f, \r).
std::string Trim(const std::string& text);

// The value of the hex digit |c| (0-9, a-f, A-F); -1 for any other character.
int HexDigitValue(char c);

}  // namespace plat
