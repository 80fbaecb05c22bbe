// The program folder: where the running program, its libraries, config.json and the
// bundled pages sit together.
#pragma once

#include <string>

namespace plat {

// Folder of /proc/self/exe, without a trailing "/". Empty when it cannot be read.
std::string ProgramDir();

}  // namespace plat
