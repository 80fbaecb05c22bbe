// Volumes through DeviceInfo against a private PulseAudio server with two null sinks: what
// pactl sets is read, sets are clamped, unknown speakers read -1, and changes made with
// pactl reach the remembered volume through the change notices, and the application volume
// takes in the streams below a browser that started the process. DeviceInfo is one per
// process, so the tests share one server for the whole suite.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pagehost/bridges/device_info.h"
#include "tests/support/piped_child.h"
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

TEST_F(DeviceInfoTest, TheDefaultSpeakerIsTheServersDefaultNow) {
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "70%"}), 0);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "headset", "40%"}), 0);
  EXPECT_EQ(pagehost::GetSystemVolume(""), 70);

  // The user picks the headset as default: the default speaker's volume is now its own,
  // and a volume set on the default lands on it, never on the speaker it replaced.
  ASSERT_EQ(server_->Pactl({"set-default-sink", "headset"}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == 40; }, 5000));
  pagehost::SetSystemVolume("", 25);
  EXPECT_EQ(server_->SinkVolume("headset"), 25);
  EXPECT_EQ(server_->SinkVolume("speakers"), 70);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == 25; }, 5000));

  ASSERT_EQ(server_->Pactl({"set-default-sink", "speakers"}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == 70; }, 5000));
}

TEST_F(DeviceInfoTest, ASpeakerUnpluggedReadsUnknownUntilItIsBack) {
  std::string module;
  ASSERT_EQ(server_->Pactl({"load-module", "module-null-sink", "sink_name=usb_speaker"}, &module),
            0);
  module.erase(module.find_last_not_of(" \n") + 1);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "usb_speaker", "30%"}), 0);
  EXPECT_EQ(pagehost::GetSystemVolume("usb_speaker"), 30);

  ASSERT_EQ(server_->Pactl({"unload-module", module}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("usb_speaker") == -1; }, 5000));

  // Plugged back (the server gives it another index): its volume is followed again.
  ASSERT_EQ(server_->Pactl({"load-module", "module-null-sink", "sink_name=usb_speaker"}), 0);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "usb_speaker", "45%"}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("usb_speaker") == 45; }, 5000));
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "usb_speaker", "65%"}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("usb_speaker") == 65; }, 5000));
  pagehost::SetSystemVolume("usb_speaker", 20);
  EXPECT_EQ(server_->SinkVolume("usb_speaker"), 20);
}

TEST_F(DeviceInfoTest, VolumesComeBackWithTheSoundServer) {
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "35%"}), 0);
  EXPECT_EQ(pagehost::GetSystemVolume(""), 35);

  // The server restarts (its sinks come back at full volume).
  server_->Stop();
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == -1; }, 5000));
  ASSERT_TRUE(server_->Start());
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == 100; }, 5000));
  pagehost::SetSystemVolume("", 60);
  EXPECT_EQ(server_->SinkVolume("speakers"), 60);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "speakers", "15%"}), 0);
  EXPECT_TRUE(PollUntil([] { return pagehost::GetSystemVolume("") == 15; }, 5000));
}

TEST_F(DeviceInfoTest, ASpeakerFirstAskedWithoutAServerIsReadOnceItIsThere) {
  server_->Stop();
  EXPECT_EQ(pagehost::GetSystemVolume("headset"), -1);
  ASSERT_TRUE(server_->Start());
  EXPECT_EQ(pagehost::GetSystemVolume("headset"), 100);
  pagehost::SetSystemVolume("headset", 10);
  EXPECT_EQ(server_->SinkVolume("headset"), 10);
}

// Run only as the child of the test below (the environment says so): sets the application
// volume to 30 and prints what it reads then.
TEST(DeviceInfoAsChild, SetsThenReadsTheAppVolume) {
  if (!std::getenv("DEVICE_INFO_TEST_CHILD"))
    GTEST_SKIP() << "runs only as a child of AppVolumeTakesInTheBrowsersProcessesOnly";
  pagehost::SetAppVolume("", 30);
  std::printf("READ %d\n", pagehost::GetAppVolume(""));
}

TEST_F(DeviceInfoTest, AppVolumeTakesInTheBrowsersProcessesOnly) {
  // This test stands for the browser program: another program it started plays, and a copy
  // of this test program stands for its pagehost, named the browser's way or otherwise.
  testsupport::PipedChild player;
  ASSERT_TRUE(player.Start({"/bin/sh", "-c", "exec pacat --device=speakers"}, false));
  ASSERT_TRUE(PollUntil([&] { return server_->StreamVolumes().count(player.pid()); }, 10000));
  testsupport::ScopedEnv env;
  env.Set("DEVICE_INFO_TEST_CHILD", "1");
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';

  struct Case {
    const char* what;
    std::string browser_switch;
    int read, player_after;
  } cases[] = {
      {"no browser named", "", -1, 100},
      {"the named browser is not the parent", "--mainprocessid=" + std::to_string(player.pid()), -1,
       100},
      {"the first process named", "--mainprocessid=1", -1, 100},
      {"the parent named", "--mainprocessid=" + std::to_string(getpid()), 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {self, "--gtest_filter=DeviceInfoAsChild.*"};
    if (!c.browser_switch.empty())
      args.push_back(c.browser_switch);
    testsupport::PipedChild pagehost;
    ASSERT_TRUE(pagehost.Start(args, true));
    std::string out;
    PollUntil([&] { return !pagehost.ReadStdout(&out, 100); }, 60000);
    EXPECT_EQ(pagehost.WaitExit(60000), 0) << out;
    EXPECT_NE(out.find("READ " + std::to_string(c.read) + "\n"), std::string::npos) << out;
    EXPECT_EQ(server_->StreamVolumes()[player.pid()], c.player_after);
  }
}

}  // namespace
