// The sound-server layer against a private PulseAudio server with two null sinks.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/audio.h"
#include "tests/support/poll.h"
#include "tests/support/private_pulse.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PollUntil;
using testsupport::PrivatePulseServer;

// Gives each test its own server and a mixer connected to it. The mixer is declared after the
// server, so it is destroyed first, while the server still exists.
class AudioMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ =
        std::make_unique<PrivatePulseServer>(std::vector<std::string>{"main_out", "side_out"});
    // A machine that cannot run the server skips the test, but a mixer that cannot connect to a
    // running server fails it.
    if (!server_->running())
      GTEST_SKIP() << "no private PulseAudio server: " << server_->failure();
    mixer_ = std::make_unique<plat::AudioMixer>();
    ASSERT_TRUE(mixer_->connected());
  }

  std::unique_ptr<PrivatePulseServer> server_;
  std::unique_ptr<plat::AudioMixer> mixer_;
};

// A playback stream of this process on |sink| (a sink input while it lives).
std::unique_ptr<pa_simple, void (*)(pa_simple*)> OpenStream(const char* sink) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "audio_test", PA_STREAM_PLAYBACK, sink, "tone", &spec,
                               nullptr, nullptr, &error);
  // The pointer is null when the stream could not be opened, so a test has to check it before
  // relying on the stream.
  return {s, [](pa_simple* p) {
            if (p)
              pa_simple_free(p);
          }};
}

TEST_F(AudioMixerTest, ListsSinksAndTheDefault) {
  EXPECT_EQ(mixer_->SinkNames(), (std::vector<std::string>{"main_out", "side_out"}));
  EXPECT_EQ(mixer_->DefaultSinkName(), "main_out");
}

TEST_F(AudioMixerTest, ReadsWhatPactlSet) {
  // The two sinks get different volumes, so reading the wrong one shows up; the empty name has to
  // give main_out's 37.
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "37%"}), 0);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "side_out", "81%"}), 0);
  EXPECT_EQ(mixer_->SinkVolume(""), 37);
  EXPECT_EQ(mixer_->SinkVolume("main_out"), 37);
  EXPECT_EQ(mixer_->SinkVolume("side_out"), 81);
}

TEST_F(AudioMixerTest, SetsClampedVolumes) {
  struct Case {
    const char* sink;
    int set, expected;
  } cases[] = {{"", 42, 42}, {"side_out", 150, 100}, {"main_out", -5, 0}, {"main_out", 37, 37}};
  // Requests outside 0 to 100 end at the nearest limit: 150 gives 100 and -5 gives 0. The last
  // case raises main_out again after it was set to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sink) + " " + std::to_string(c.set));
    ASSERT_TRUE(mixer_->SetSinkVolume(c.sink, c.set));
    // The server is asked by real sink name, so the empty name becomes main_out, the default;
    // asking it as well as the mixer shows that the change reached the server.
    EXPECT_EQ(server_->SinkVolume(*c.sink ? c.sink : "main_out"), c.expected);
    EXPECT_EQ(mixer_->SinkVolume(c.sink), c.expected);
  }
}

TEST_F(AudioMixerTest, UnknownSinkIsUnreadable) {
  // -1 stands for unreadable because 0 is a valid volume.
  EXPECT_EQ(mixer_->SinkVolume("no_such_sink"), -1);
  EXPECT_FALSE(mixer_->SetSinkVolume("no_such_sink", 50));
  EXPECT_EQ(mixer_->OwnStreamVolume("no_such_sink"), -1);
  EXPECT_FALSE(mixer_->WatchSinkVolume("no_such_sink", [](int) {}));
}

TEST_F(AudioMixerTest, OwnStreamVolumeNeedsAStreamOnThatSink) {
  EXPECT_EQ(mixer_->OwnStreamVolume(""), -1);
  EXPECT_FALSE(mixer_->SetOwnStreamVolume("", 30));
  auto stream = OpenStream("main_out");
  ASSERT_TRUE(stream);
  ASSERT_TRUE(mixer_->SetOwnStreamVolume("", 30));
  EXPECT_EQ(mixer_->OwnStreamVolume(""), 30);
  // The stream plays on main_out, so side_out still has no stream of this process to read.
  EXPECT_EQ(mixer_->OwnStreamVolume("side_out"), -1);
  EXPECT_EQ(server_->SinkVolume("main_out"), 100);  // the sink itself is untouched
}

TEST_F(AudioMixerTest, WatchReportsChangesUntilStopped) {
  // Atomic because the callback may run on another thread while the test polls these.
  std::atomic<int> seen{-1};
  std::atomic<int> calls{0};
  ASSERT_TRUE(mixer_->WatchSinkVolume("", [&](int volume) {
    seen = volume;
    ++calls;
  }));
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "side_out", "20%"}), 0);  // another sink
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "50%"}), 0);
  EXPECT_TRUE(PollUntil([&] { return seen == 50; }, 5000));
  mixer_->StopWatching();
  // Counted only after StopWatching returns, so calls made before that do not matter; the sleep
  // below gives a stray notification time to arrive.
  int before = calls;
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "60%"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls, before);
  EXPECT_EQ(seen, 50);
}

TEST(AudioMixerWithoutServer, AnswersUnreadable) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
  // Set before the mixer is constructed, since libpulse takes the server address from this
  // variable when it connects; nothing listens on the missing socket.
  env.Set("PULSE_SERVER", "unix:" + dir.Path("missing.sock"));
  plat::AudioMixer mixer;
  EXPECT_FALSE(mixer.connected());
  EXPECT_TRUE(mixer.SinkNames().empty());
  EXPECT_EQ(mixer.SinkVolume(""), -1);
  EXPECT_FALSE(mixer.SetSinkVolume("", 10));
  EXPECT_EQ(mixer.OwnStreamVolume(""), -1);
  EXPECT_FALSE(mixer.WatchSinkVolume("", [](int) {}));
}

}  // namespace
