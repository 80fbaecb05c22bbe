// The test hosts' command-line options, written "--name=value".
#pragma once

#include <string>

namespace pagecore_host {

// The value of --|name|=..., or |fallback| when the option is not given.
std::string CommandOption(int argc,
                          char** argv,
                          const char* name,
                          const std::string& fallback = "");

}  // namespace pagecore_host
