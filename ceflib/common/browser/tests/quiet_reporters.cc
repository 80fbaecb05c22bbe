// Ends the telemetry reporters when the tests are done, as the main program does at exit,
// so no retry of an event the tests caused holds the program's exit.
#include <gtest/gtest.h>

#include "ceflib/common/close_status.h"

namespace {

class QuietReporters : public ::testing::Environment {
 public:
  void TearDown() override { util::SetCloseStatus(true); }
};

[[maybe_unused]] ::testing::Environment* const kQuietReporters =
    ::testing::AddGlobalTestEnvironment(new QuietReporters);

}  // namespace
