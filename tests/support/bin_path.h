// Where the tests find the project's programs.
#pragma once

#include <string>

namespace testsupport {

// The program in the build's program folder: ctest names it (TUTORLY_BIN_DIR); run by
// hand, it is the "bin" folder beside the tests folder.
std::string BinPath(const std::string& program);

}  // namespace testsupport
