// The sound-server layer against a private PulseAudio server with two null sinks.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/audio.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/private_pulse.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PollUntil;
using testsupport::PrivatePulseServer;

// The volumes a watch reported, in order.
class Reports {
 public:
  std::function<void(int)> Handler() {
    return [this](int volume) {
      std::lock_guard<std::mutex> hold(mutex_);
      seen_.push_back(volume);
    };
  }
  int Last() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_.empty() ? -2 : seen_.back();
  }
  bool Saw(int volume) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::find(seen_.begin(), seen_.end(), volume) != seen_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<int> seen_;
};

class AudioMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ =
        std::make_unique<PrivatePulseServer>(std::vector<std::string>{"main_out", "side_out"});
    if (!server_->running())
      GTEST_SKIP() << "no private PulseAudio server: " << server_->failure();
    mixer_ = std::make_unique<plat::AudioMixer>();
    ASSERT_TRUE(mixer_->connected());
  }

  // Outlives the mixer, whose watch may still report to it until the mixer is gone.
  Reports reports_;
  std::unique_ptr<PrivatePulseServer> server_;
  std::unique_ptr<plat::AudioMixer> mixer_;
};

// A playback stream of this process on |sink| (a sink input while it lives).
std::unique_ptr<pa_simple, void (*)(pa_simple*)> OpenStream(const char* sink) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "audio_test", PA_STREAM_PLAYBACK, sink, "tone", &spec,
                               nullptr, nullptr, &error);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sink) + " " + std::to_string(c.set));
    ASSERT_TRUE(mixer_->SetSinkVolume(c.sink, c.set));
    EXPECT_EQ(server_->SinkVolume(*c.sink ? c.sink : "main_out"), c.expected);
    EXPECT_EQ(mixer_->SinkVolume(c.sink), c.expected);
  }
}

TEST_F(AudioMixerTest, UnknownSinkIsUnreadable) {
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
  EXPECT_EQ(mixer_->OwnStreamVolume("side_out"), -1);
  EXPECT_EQ(server_->SinkVolume("main_out"), 100);  // the sink itself is untouched
}

TEST_F(AudioMixerTest, OwnStreamsTakeInTheNamedProcessTree) {
  // Two other programs play on the default sink: one below a shell of ours (a child of
  // that shell), and one beside it.
  testsupport::PipedChild below, beside;
  ASSERT_TRUE(below.Start({"/bin/sh", "-c", "pacat --device=main_out; exit 0"}, false));
  ASSERT_TRUE(beside.Start({"/bin/sh", "-c", "exec pacat --device=main_out"}, false));
  std::map<long, int> volumes;
  ASSERT_TRUE(PollUntil(
      [&] {
        volumes = server_->StreamVolumes();
        return volumes.size() == 2;
      },
      10000));
  ASSERT_EQ(volumes.count(beside.pid()), 1u);
  long grandchild = 0;
  for (const auto& v : volumes) {
    if (v.first != beside.pid())
      grandchild = v.first;
  }

  struct Case {
    const char* what;
    pid_t tree;
    int set;
    bool read;  // a volume is read and the set succeeds
    int below_after, beside_after;
  } cases[] = {
      {"no tree: only this process's streams, and it has none", 0, 20, false, 100, 100},
      {"the first process is no tree of ours", 1, 20, false, 100, 100},
      {"the shell's tree holds its child's stream only", below.pid(), 30, true, 30, 100},
      {"this process's tree holds both", getpid(), 55, true, 55, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mixer_->SetOwnStreamVolume("", c.set, c.tree), c.read);
    EXPECT_EQ(mixer_->OwnStreamVolume("", c.tree), c.read ? c.set : -1);
    volumes = server_->StreamVolumes();
    EXPECT_EQ(volumes[grandchild], c.below_after);
    EXPECT_EQ(volumes[beside.pid()], c.beside_after);
  }
  EXPECT_EQ(mixer_->OwnStreamVolume("side_out", getpid()), -1);
  EXPECT_EQ(server_->SinkVolume("main_out"), 100);  // the sink itself is untouched
}

TEST_F(AudioMixerTest, WatchReportsChangesUntilStopped) {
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
  int before = calls;
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "60%"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls, before);
  EXPECT_EQ(seen, 50);
}

// Loads a null sink named |name| into |server|; the module's index, "" when it failed.
std::string PlugSink(PrivatePulseServer& server, const std::string& name) {
  std::string index;
  if (server.Pactl({"load-module", "module-null-sink", "sink_name=" + name}, &index) != 0)
    return "";
  index.erase(index.find_last_not_of(" \n") + 1);
  return index;
}

TEST_F(AudioMixerTest, WatchFollowsASinkUnpluggedAndPluggedBack) {
  const std::string module = PlugSink(*server_, "plug_out");
  ASSERT_FALSE(module.empty());
  ASSERT_TRUE(mixer_->WatchSinkVolume("plug_out", reports_.Handler()));
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "plug_out", "30%"}), 0);
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == 30; }, 5000));

  // Unplugged: the watch says the volume cannot be read, and so do the calls.
  ASSERT_EQ(server_->Pactl({"unload-module", module}), 0);
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == -1; }, 5000));
  EXPECT_EQ(mixer_->SinkVolume("plug_out"), -1);
  EXPECT_FALSE(mixer_->SetSinkVolume("plug_out", 50));

  // Back under the same name (another index): followed again, with its own volume.
  ASSERT_FALSE(PlugSink(*server_, "plug_out").empty());
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == 100; }, 5000));
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "plug_out", "45%"}), 0);
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == 45; }, 5000));
  EXPECT_TRUE(mixer_->SetSinkVolume("plug_out", 55));
  EXPECT_EQ(server_->SinkVolume("plug_out"), 55);
}

TEST_F(AudioMixerTest, WatchOfTheDefaultFollowsTheServersDefault) {
  ASSERT_TRUE(mixer_->WatchSinkVolume("", reports_.Handler()));
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "side_out", "20%"}), 0);
  ASSERT_EQ(server_->Pactl({"set-default-sink", "side_out"}), 0);
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == 20; }, 5000));

  // The old default is no longer watched: its change comes before the new default's, and
  // only the new default's is reported.
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "60%"}), 0);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "side_out", "35%"}), 0);
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == 35; }, 5000));
  EXPECT_FALSE(reports_.Saw(60));
  EXPECT_EQ(mixer_->SinkVolume(""), 35);
}

TEST_F(AudioMixerTest, PicksUpAgainAfterTheServerRestarts) {
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "30%"}), 0);
  ASSERT_TRUE(mixer_->WatchSinkVolume("", reports_.Handler()));
  server_->Stop();
  // The lost connection is reported, and the calls fail while no server is there.
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == -1; }, 5000));
  EXPECT_EQ(mixer_->SinkVolume(""), -1);
  EXPECT_FALSE(mixer_->connected());
  ASSERT_TRUE(server_->Start());

  // The next call connects again and reads the new server; the watch is back as well.
  EXPECT_TRUE(mixer_->connected());
  EXPECT_EQ(mixer_->SinkVolume(""), 100);
  EXPECT_TRUE(mixer_->SetSinkVolume("side_out", 40));
  EXPECT_EQ(server_->SinkVolume("side_out"), 40);
  ASSERT_EQ(server_->Pactl({"set-sink-volume", "main_out", "55%"}), 0);
  EXPECT_TRUE(PollUntil([&] { return reports_.Last() == 55; }, 5000));
}

TEST_F(AudioMixerTest, ConnectsOnceAServerIsThere) {
  server_->Stop();
  plat::AudioMixer late;
  EXPECT_FALSE(late.connected());
  EXPECT_EQ(late.SinkVolume("main_out"), -1);
  ASSERT_TRUE(server_->Start());
  EXPECT_EQ(late.SinkVolume("main_out"), 100);
  EXPECT_EQ(late.SinkNames(), (std::vector<std::string>{"main_out", "side_out"}));
}

TEST(AudioMixerWithoutServer, AnswersUnreadable) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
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
