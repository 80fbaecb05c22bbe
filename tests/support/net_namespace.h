// Tests that change routes run in fresh network and mount namespaces: the test program
// starts itself again under "unshare -n -m" (and in a pid namespace of its own, so that
// nothing it starts outlives it) with a filter naming its (disabled) inner tests,
// which then set up links and routes of their own without touching the machine's.
#pragma once

#include <string>

namespace testsupport {

// Empty when namespaces can be made here; otherwise why not, for GTEST_SKIP.
std::string NetNamespaceUnavailable();

// Runs this test program again inside the namespaces with --gtest_filter=|filter| (disabled
// tests included). Answers the exit status as std::system gives it (0 when every test
// passed), with the combined output in |*output|.
int RunSelfInNetNamespace(const std::string& filter, std::string* output);

}  // namespace testsupport
