// The "Dev" object in the real pagehost under real pages: pcb_host (tests/support) runs the
// browser side; libtarn.so's fake devices stand for the hardware (TARN_* switches, which
// pagehost inherits); volumes come from a private PulseAudio server. The pages are in
// tests/e2e/pages/bridges_dev.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagehost/tests/pcb_page_test.h"
#include "tests/support/private_pulse.h"
#include "tests/support/temp_dir.h"

namespace {

// The text after |prefix| in the first title of the record that starts with it.
std::string TitleAfter(const std::string& record, const std::string& prefix) {
  const size_t at = record.find("\"title\":\"" + prefix);
  if (at == std::string::npos)
    return "";
  std::string rest = record.substr(at + 9 + prefix.size());
  return rest.substr(0, rest.find('"'));
}

class DevBridgeQtTest : public PcbPageTest {
 protected:
  DevBridgeQtTest() {
    env_.Set("TARN_TIME_SCALE", "10");
    env_.Unset("TARN_FAKE_MIC");
    env_.Unset("TARN_FAIL");
    env_.Unset("TARN_EXTRA_DEVICES");
  }
  int Run(const std::string& page) { return RunPage("bridges_dev/" + page); }

  testsupport::ScopedEnv env_;
};

TEST_F(DevBridgeQtTest, CaptureFramesReachThePageAsPlanes) {
  ASSERT_EQ(Run("capture.html"), 0) << Record();
  // first value, width, height, strides, then the plane byte lengths.
  EXPECT_EQ("0 320 240 320 160 160 76800 19200 19200", TitleAfter(Record(), "FRAME ")) << Record();
}

TEST_F(DevBridgeQtTest, SquareWaveMicrophoneRecordsAtNinety) {
  env_.Set("TARN_FAKE_MIC", "square");
  ASSERT_EQ(Run("level.html"), 0) << Record();
  EXPECT_EQ("90 90 90 90 90", TitleAfter(Record(), "LEVEL ")) << Record();
}

TEST_F(DevBridgeQtTest, TestSoundReportsSecondsThenStops) {
  // The sound the build writes beside the programs, in this run's program folder.
  const std::string sound = testsupport::ReadFile(testsupport::BinPath("device_check_voice.pcm"));
  ASSERT_EQ(432000u, sound.size());
  program_.WriteFile("device_check_voice.pcm", sound);
  ASSERT_EQ(Run("sound.html"), 0) << Record();
  EXPECT_EQ("1/4 2/4 3/4 4/4 StoppedState", TitleAfter(Record(), "SOUND ")) << Record();
}

TEST_F(DevBridgeQtTest, SystemVolumeOfTheDefaultSpeaker) {
  // pagehost inherits the private server's address.
  testsupport::PrivatePulseServer pulse({"tutorly_speaker"});
  if (!pulse.running())
    GTEST_SKIP() << "no private PulseAudio server: " << pulse.failure();
  ASSERT_EQ(0, pulse.Pactl({"set-sink-volume", "tutorly_speaker", "37%"}));
  ASSERT_EQ(Run("volume.html"), 0) << Record();
  EXPECT_EQ("37", TitleAfter(Record(), "VOLUME ")) << Record();
}

}  // namespace
