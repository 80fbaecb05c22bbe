// Video frames and gestures in a real page in the real pagehost (pcb_host, Xvfb) beside
// vela-peer teachers, with the engine inside pagehost.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orrery/tests/i420_frames.h"

#include "pagehost/tests/pcb_page_test.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/bin_path.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

class VelaBridgeFramesQtTest : public PcbPageTest {
 protected:
  // The cloud settings in pcb_host's home turn the separate process on: the page's
  // live-class object then starts the extension program on pagehost's own channel.
  void EnableSeparation() {
    program_.WriteFile("config.json", R"({"cache": "frames_cache"})");
    home_.WriteFile(".local/share/frames_cache/cloud_settings.json",
                    R"({"data":{"settings":{"separation_process":{"enable":1}}}})");
    env_.Set("CHROME_CRASHPAD_PIPE_NAME", crash_.path());
    ASSERT_EQ(
        symlink(testsupport::BinPath("extension").c_str(), program_.Path("extension").c_str()), 0);
  }
  // Runs |page| to its end; with |separate|, also checks that the program folder's extension
  // program ran meanwhile (so the page was served from the extension).
  void Run(const std::string& page, bool separate) {
    const pid_t host = StartPage(page, {"--timeout-s=90"});
    ASSERT_GT(host, 0);
    bool extension_seen = false;
    int status = 0;
    while (waitpid(host, &status, WNOHANG) == 0) {
      extension_seen = extension_seen || ExtensionRunning();
      usleep(50 * 1000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Record();
    EXPECT_EQ(extension_seen, separate);
  }
  // A looped y4m of one fist-red square as the camera, and the oracle models in the program
  // folder's hand_model/.
  void FistCamera() {
    const char* models = std::getenv("GLINT_MODEL_DIR");
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(symlink(models, program_.Path("hand_model").c_str()), 0);
    const std::vector<uint8_t> fist =
        orrery::testing::SquareFrame(320, 240, 124, 84, 72, glint::testing::kFistRed);
    const std::string y4m = out_.Path("fist.y4m");
    std::ofstream file(y4m, std::ios::binary);
    file << "YUV4MPEG2 W320 H240 F30:1 Ip A1:1 C420jpeg\n";
    for (int i = 0; i < 4; ++i) {
      file << "FRAME\n";
      file.write(reinterpret_cast<const char*>(fist.data()),
                 static_cast<std::streamsize>(fist.size()));
    }
    env_.Set("VELA_LB_VIDEO", "file:" + y4m);
  }
  void TeacherFrames(const std::string& channel, bool separate) {
    velatest::Peer teacher(
        {"--channel", channel, "--uid", "teacher", "--env", "2", "--script", "join;wait 600"});
    ASSERT_TRUE(teacher.started());
    ASSERT_TRUE(teacher.WaitOutput("step join -> 0", 20000)) << teacher.Output();
    Run("rtc/frames.html", separate);
    teacher.Kill();
  }

  // Every log file under pcb_host's home and the program folder, by path, with its size.
  std::map<std::string, uintmax_t> LogSizes() const {
    std::map<std::string, uintmax_t> sizes;
    for (const std::string& root : {home_.path(), program_.path()}) {
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".log")
          sizes[it->path().string()] = it->file_size(ec);
      }
    }
    return sizes;
  }
  // A busy stretch of the class on rtc/busy_class.html beside a teacher: answers what each
  // log grew by over the measured frames, and the lines they added.
  void BusyStretch(bool separate,
                   std::map<std::string, uintmax_t>* growth,
                   std::string* added,
                   std::string* whole) {
    if (separate)
      EnableSeparation();
    program_.WriteFile("config.json", R"({"debug": true, "cache": "frames_cache"})");
    FistCamera();
    // Frames at 30 a second (the engine's default is the encoder's 15): the stretch's frames
    // come in half the time.
    engine_env_.env().Set("VELA_LB_FPS", "30");
    velatest::Peer teacher(
        {"--channel", "busy", "--uid", "teacher", "--env", "2", "--script", "join;wait 600"});
    ASSERT_TRUE(teacher.started());
    ASSERT_TRUE(teacher.WaitOutput("step join -> 0", 20000)) << teacher.Output();
    const pid_t host = StartPage("rtc/busy_class.html", {"--timeout-s=240"});
    ASSERT_GT(host, 0);
    auto titled = [this](const std::string& title) {
      return testsupport::PollUntil(
          [&] { return Record().find("\"title\":\"" + title) != std::string::npos; }, 200000);
    };
    const bool warm = titled("WARM");
    const std::map<std::string, uintmax_t> before = LogSizes();
    const bool done = warm && titled("DONE");
    const std::map<std::string, uintmax_t> after = LogSizes();
    kill(host, SIGTERM);
    int status = 0;
    waitpid(host, &status, 0);
    teacher.Kill();
    ASSERT_TRUE(done) << Record();
    EXPECT_FALSE(after.empty()) << "no log written";
    for (const auto& [path, size] : after) {
      const auto was = before.find(path);
      const uintmax_t start = was == before.end() ? 0 : was->second;
      (*growth)[path] = size - start;
      std::ifstream in(path, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(start));
      std::stringstream text;
      text << in.rdbuf();
      *added += text.str().substr(0, static_cast<size_t>(size - start));
      *whole += testsupport::ReadFile(path);
    }
  }

  void ExpectQuietStretch(bool separate) {
    std::map<std::string, uintmax_t> growth;
    std::string added, whole;
    BusyStretch(separate, &growth, &added, &whole);
    uintmax_t total = 0;
    for (const auto& [path, bytes] : growth)
      total += bytes;
    // 600 frames and 200 calls: a line for each would be tens of kilobytes.
    EXPECT_LT(total, 4096u) << added;
    // Each polled getter's answer is still there, from the warm-up.
    for (const char* getter :
         {"getAudioPlaybackVolume ", "getAudioRecordingVolume ", "getAudioMixingCurrentPosition "})
      EXPECT_NE(whole.find(std::string("VelaBridge::") + getter), std::string::npos) << getter;
  }

  velatest::EngineEnv engine_env_;
  testsupport::TempDir crash_;
  testsupport::ScopedEnv env_;
};

TEST_F(VelaBridgeFramesQtTest, TeacherAndCameraFramesReachThePage) {
  VELA_SKIP_WITHOUT_SHM(1);
  TeacherFrames("frames", false);
}

TEST_F(VelaBridgeFramesQtTest, TeacherAndCameraFramesReachThePageFromTheExtension) {
  VELA_SKIP_WITHOUT_SHM(1);
  EnableSeparation();
  TeacherFrames("frames", true);
}

TEST_F(VelaBridgeFramesQtTest, TwoTeachersNeverSwapLabels) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::Peer first(
      {"--channel", "frames2", "--uid", "teacher", "--env", "2", "--script", "join;wait 600"});
  velatest::Peer second(
      {"--channel", "frames2", "--uid", "helper", "--env", "2", "--script", "join;wait 600"});
  ASSERT_TRUE(first.WaitOutput("step join -> 0", 20000)) << first.Output();
  ASSERT_TRUE(second.WaitOutput("step join -> 0", 20000)) << second.Output();
  EXPECT_EQ(RunPage("rtc/frames_two.html", {"--timeout-s=90"}), 0) << Record();
}

// The page hears the fist of its camera, detected in pagehost.
TEST_F(VelaBridgeFramesQtTest, TheCamerasFistBecomesAGesture) {
  FistCamera();
  Run("rtc/gesture.html", false);
}

// The same with the engine and the detection in the extension program.
TEST_F(VelaBridgeFramesQtTest, TheCamerasFistBecomesAGestureInTheExtension) {
  EnableSeparation();
  FistCamera();
  Run("rtc/gesture.html", true);
}

// A child frame that turns hand detection on and then off, or is removed while it is on,
// leaves this page's detection running: the page still hears its camera's fist.
TEST_F(VelaBridgeFramesQtTest, AnotherFramesGesturesEndingLeavesThePagesGestures) {
  FistCamera();
  for (const char* page : {"rtc/gesture_two_frames.html", "rtc/gesture_two_frames.html#gone"}) {
    SCOPED_TRACE(page);
    Run(page, false);
  }
}

// A busy stretch of a class (the teacher's and the camera's frames, gestures, volumes and a
// page call every third frame) adds no log line per frame or per call: what pagehost's (and
// the extension program's) logs grow by over 600 frames stays well below a line per frame.
TEST_F(VelaBridgeFramesQtTest, ABusyClassLogsNoLinePerFrameOrCall) {
  VELA_SKIP_WITHOUT_SHM(1);
  ExpectQuietStretch(false);
}

TEST_F(VelaBridgeFramesQtTest, ABusyClassInTheExtensionLogsNoLinePerFrameOrCall) {
  VELA_SKIP_WITHOUT_SHM(1);
  ExpectQuietStretch(true);
}

}  // namespace
