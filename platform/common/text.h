// Small text rules every area shares: ASCII case folding and whitespace trimming, so that
// header names, hosts, schemes and file contents are compared the same way everywhere.
#pragma once

#include <string>

namespace plat {

// |text| with ASCII letters in lower case; other bytes (UTF-8 included) unchanged.
std::string Lower(std::string text);

// |text| without leading and trailing ASCII white space (blank, \t, \n, \v, \f, \r).
std::string Trim(const std::string& text);

}  // namespace plat
