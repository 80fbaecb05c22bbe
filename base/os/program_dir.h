// The program folder: where the running program, its libraries, config.json and the
// bundled pages sit together.
#pragma once

#include <string>

namespace plat {

// Folder of /proc/self/exe, without a trailing "/". Empty when it cannot be read.
// PLAT_PROGRAM_DIR, when set to an absolute path, is answered instead, so tests can give
// the client a program folder of their own (config.json, crash_reporter.cfg).
std::string ProgramDir();

// Full path of the running program (/proc/self/exe); empty when it cannot be read.
std::string ProgramPath();

}  // namespace plat
