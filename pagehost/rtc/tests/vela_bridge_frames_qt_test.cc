// Video frames to a real page in the real pagehost (pcb_host, Xvfb) beside a vela-peer
// teacher, with the engine inside pagehost.
#include <gtest/gtest.h>

#include <string>

#include "pagehost/tests/pcb_page_test.h"
#include "platform/velaengine/tests/engine_test_support.h"

namespace {

class VelaBridgeFramesQtTest : public PcbPageTest {
 protected:
  velatest::EngineEnv engine_env_;
};

TEST_F(VelaBridgeFramesQtTest, TeacherAndCameraFramesReachThePage) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::Peer teacher(
      {"--channel", "frames", "--uid", "teacher", "--env", "2", "--script", "join;wait 60"});
  ASSERT_TRUE(teacher.started());
  ASSERT_TRUE(teacher.WaitOutput("step join -> 0", 20000)) << teacher.Output();
  EXPECT_EQ(RunPage("rtc/frames.html", {"--timeout-s=90"}), 0) << Record();
  teacher.Kill();
}

}  // namespace
