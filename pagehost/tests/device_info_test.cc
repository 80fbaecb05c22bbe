// Volumes through DeviceInfo against a private PulseAudio server with two null sinks: what
// pactl sets is read, sets are clamped, unknown speakers read -1, and changes made with
// pactl reach the remembered volume through the change notices. DeviceInfo is one per
// process, so the tests share one server for the whole suite.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <climits>
#include <memory>
#include <string>

#include "pagehost/bridges/device_info.h"
#include "tests/support/poll.h"
#include "tests/support/private_pulse.h"

namespace {

using testsupport::PollUntil;
using testsupport::PrivatePulseServer;

class DeviceInfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PrivatePulseServer({"speakers", "headset"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running())
      GTEST_SKIP() << "no private PulseAudio server: " << server_->failure();
  }

  static PrivatePulseServer* server_;
};

PrivatePulseServer* DeviceInfoTest::server_ = nullptr;

TEST_F(DeviceInfoTest, SystemVolumeIsReadOnceThenFollowsTheNotices) {
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "37%"}), 0);
  EXPECT_EQ(pagehost::GetSystemVolume(""), 37);
  EXPECT_EQ(pagehost::DeviceInfo::GetInstance()->GetSystemVolume(""), 37);

  // A change made elsewhere reaches the remembered value through the notice alone.
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "50%"}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == 50; }, 5000));

  struct Case {
    int set, expected;
  } cases[] = {{150, 100}, {-1, 0}, {INT_MIN, 0}, {64, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    pagehost::SetSystemVolume("", c.set);
    EXPECT_EQ(server_->SinkVolume("speakers"), c.expected);
    EXPECT_TRUE(PollUntil([&] { return pagehost::GetSystemVolume("") == c.expected; }, 5000));
  }
}

TEST_F(DeviceInfoTest, NamedSpeakersAndUnknownOnes) {
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "headset", "81%"}), 0);
  EXPECT_EQ(pagehost::GetSystemVolume("headset"), 81);
  pagehost::SetSystemVolume("headset", 20);
  EXPECT_EQ(server_->SinkVolume("headset"), 20);

  // An unknown speaker reads -1, and keeps reading -1, whatever was remembered before.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pagehost::GetSystemVolume("no-such-speaker"), -1);
    EXPECT_EQ(pagehost::GetAppVolume("no-such-speaker"), -1);
  }
  pagehost::SetSystemVolume("no-such-speaker", 10);
  EXPECT_EQ(server_->SinkVolume("headset"), 20);

  // Back on a known speaker, its own volume is read afresh.
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "44%"}), 0);
  EXPECT_EQ(pagehost::GetSystemVolume(""), 44);
}

TEST_F(DeviceInfoTest, AppVolumeIsThisProcessesSoundOnTheSpeaker) {
  EXPECT_EQ(pagehost::GetAppVolume(""), -1);  // no sound of ours plays
  pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
  pa_simple* stream = pa_simple_new(nullptr, "device_info_test", PA_STREAM_PLAYBACK, "speakers",
                                    "tone", &spec, nullptr, nullptr, nullptr);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "90%"}), 0);
  pagehost::SetAppVolume("", 30);
  EXPECT_EQ(pagehost::GetAppVolume(""), 30);
  pagehost::SetAppVolume("", 200);
  EXPECT_EQ(pagehost::GetAppVolume(""), 100);
  EXPECT_EQ(server_->SinkVolume("speakers"), 90);  // the speaker itself is untouched
  pa_simple_free(stream);
}

}  // namespace
