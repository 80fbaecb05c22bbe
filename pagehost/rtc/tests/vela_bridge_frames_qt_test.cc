// Video frames and gestures in a real page in the real pagehost (pcb_host, Xvfb) beside
// vela-peer teachers, with the engine inside pagehost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "orrery/tests/i420_frames.h"

#include "pagehost/tests/pcb_page_test.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"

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

TEST_F(VelaBridgeFramesQtTest, TwoTeachersNeverSwapLabels) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::Peer first(
      {"--channel", "frames2", "--uid", "teacher", "--env", "2", "--script", "join;wait 60"});
  velatest::Peer second(
      {"--channel", "frames2", "--uid", "helper", "--env", "2", "--script", "join;wait 60"});
  ASSERT_TRUE(first.WaitOutput("step join -> 0", 20000)) << first.Output();
  ASSERT_TRUE(second.WaitOutput("step join -> 0", 20000)) << second.Output();
  EXPECT_EQ(RunPage("rtc/frames_two.html", {"--timeout-s=90"}), 0) << Record();
}

// The oracle models in the program folder's hand_model/ and, as the camera, a looped y4m of
// one fist-red square: the page hears a fist.
TEST_F(VelaBridgeFramesQtTest, TheCamerasFistBecomesAGesture) {
  const char* models = std::getenv("GLINT_MODEL_DIR");
  ASSERT_NE(models, nullptr);
  ASSERT_EQ(symlink(models, program_.Path("hand_model").c_str()), 0);
  const std::vector<uint8_t> fist =
      orrery::testing::SquareFrame(320, 240, 124, 84, 72, glint::testing::kFistRed);
  const std::string y4m = out_.Path("fist.y4m");
  {
    std::ofstream file(y4m, std::ios::binary);
    file << "YUV4MPEG2 W320 H240 F30:1 Ip A1:1 C420jpeg\n";
    for (int i = 0; i < 4; ++i) {
      file << "FRAME\n";
      file.write(reinterpret_cast<const char*>(fist.data()),
                 static_cast<std::streamsize>(fist.size()));
    }
  }
  testsupport::ScopedEnv env;
  env.Set("VELA_LB_VIDEO", "file:" + y4m);
  EXPECT_EQ(RunPage("rtc/gesture.html", {"--timeout-s=90"}), 0) << Record();
}

}  // namespace
