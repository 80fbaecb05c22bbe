// The "Dev" object on the engine layer's renderer fakes over the real libtarn.so with its
// fake devices (driven by TARN_* switches), in a temporary HOME: levels, the echo, the
// test sound's progress and file rule, device lists, capture and Release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "pagehost/bridges/dev_bridge.h"
#include "pagehost/files/confined_read.h"
#include "testing/renderer_fakes.h"
#include "tests/support/poll.h"
#include "tests/support/private_pulse.h"
#include "tests/support/temp_dir.h"

namespace {

using cefshim::fakes::FakeRendererPage;
using cefshim::fakes::ScopedRendererThread;

CefRefPtr<CefV8Value> Str(const std::string& text) {
  return CefV8Value::CreateString(text);
}

// Page function ids.
enum : int64_t {
  kInitDone = 1,
  kRecordingLevel,
  kPlayingLevel,
  kProgress,
  kState,
  kList,
  kCaptureStarted,
  kFrame,
  kDone,
  kVolumeA,
  kVolumeB,
};

// A sound of |samples| little-endian 16-bit samples of value |value|.
std::string Pcm(size_t samples, int16_t value) {
  std::string bytes;
  for (size_t i = 0; i < samples; ++i) {
    bytes.push_back(static_cast<char>(value & 0xff));
    bytes.push_back(static_cast<char>((value >> 8) & 0xff));
  }
  return bytes;
}

class DevBridgeTest : public ::testing::Test {
 protected:
  DevBridgeTest() {
    // Fast device clocks; the switches are read when the operation they affect runs.
    env_.Set("TARN_TIME_SCALE", "20");
    env_.Unset("TARN_FAKE_MIC");
    env_.Unset("TARN_EXTRA_DEVICES");
    env_.Unset("TARN_FAIL");
    playout_ = home_.dir().Path("playout.pcm");
    env_.Set("TARN_PLAYOUT_FILE", playout_);
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    bridge_ = new DevBridge(page_.context(), page_.browser());
    bridge_->RegisterFunctions(object_);
  }
  ~DevBridgeTest() override {
    if (bridge_)
      bridge_->Release();
    bridge_ = nullptr;
    thread_.RunUntilIdle();
  }

  CefRefPtr<CefV8Value> Call(const char* method, const CefV8ValueList& arguments = {}) {
    return page_.CallFromPage(object_->GetValue(method), arguments).value;
  }
  void Listen(const char* event, int64_t function_id) {
    Call("addListener", {Str(event), page_.MakePageFunction(function_id)});
  }
  CefRefPtr<CefV8Value> Fn(int64_t id) { return page_.MakePageFunction(id); }
  std::vector<cefshim::PageInvocation> Calls(int64_t function_id) {
    return page_.invocations().InvocationsOf(function_id);
  }
  // Runs renderer tasks until |done| holds (bounded).
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      thread_.RunUntilIdle();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool WaitForCalls(int64_t function_id, size_t count) {
    return RunUntil([&] { return Calls(function_id).size() >= count; });
  }
  // init, answered true.
  void Init() {
    Call("init", {Fn(kInitDone)});
    ASSERT_TRUE(WaitForCalls(kInitDone, 1));
    ASSERT_TRUE(Calls(kInitDone)[0].arguments[0]->GetBoolValue());
  }
  int IntArg(const cefshim::PageInvocation& call, size_t index) {
    return call.arguments[index]->GetIntValue();
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<DevBridge> bridge_;
  CefRefPtr<CefV8Value> object_;
  std::string playout_;
};

TEST_F(DevBridgeTest, RecordingLevelsFollowTheMicrophone) {
  struct Case {
    const char* mic;
    int level;
  } const cases[] = {{"silence", 0}, {"square", 90}};
  Init();
  Listen("onRecordingAudioVolume", kRecordingLevel);
  for (const Case& c : cases) {
    env_.Set("TARN_FAKE_MIC", c.mic);
    page_.invocations().Clear();
    Call("startAudioRecording", {Fn(kDone)});
    ASSERT_TRUE(WaitForCalls(kRecordingLevel, 3)) << c.mic;
    Call("stopAudioRecording", {Fn(kDone)});
    ASSERT_TRUE(WaitForCalls(kDone, 2)) << c.mic;
    EXPECT_TRUE(Calls(kDone)[0].arguments[0]->GetBoolValue());
    for (const auto& call : Calls(kRecordingLevel))
      EXPECT_EQ(c.level, IntArg(call, 0)) << c.mic;
  }
  // A mean below 1: 100 samples of which one is 1.
  page_.invocations().Clear();
  std::string bytes = Pcm(100, 0);
  bytes[0] = 1;
  bridge_->OnAudioData(bytes.data(), 100, 48000, 1, 2);
  ASSERT_TRUE(WaitForCalls(kRecordingLevel, 1));
  EXPECT_EQ(-40, IntArg(Calls(kRecordingLevel)[0], 0));
}

TEST_F(DevBridgeTest, LevelOfSamples) {
  struct Case {
    std::string bytes;
    int level;
  } const cases[] = {
      {"", 0},          {std::string(1, '\x7f'), 0},  // no whole sample
      {Pcm(480, 0), 0}, {Pcm(480, 32767), 90},       {Pcm(480, -32768), 90}, {Pcm(480, 10), 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.level, DevBridge::AudioLevel(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                             c.bytes.size()))
        << c.bytes.size();
  }
}

TEST_F(DevBridgeTest, EchoReplaysFromTheFiftiethBuffer) {
  Init();
  Listen("onPlayingAudioVolume", kPlayingLevel);
  EXPECT_TRUE(Call("startEchoTest")->GetBoolValue());
  // The echo starts on the loop; recording is not running, the test feeds the buffers.
  std::vector<std::string> buffers;
  for (int i = 1; i <= 50; ++i)
    buffers.push_back(Pcm(480, static_cast<int16_t>(i)));
  ASSERT_TRUE(RunUntil([&] {
    // Until the echo has started, buffers are not queued and raise no playing level.
    bridge_->OnAudioData(buffers[0].data(), 480, 48000, 1, 2);
    thread_.RunUntilIdle();
    return !Calls(kPlayingLevel).empty();
  }));
  for (int i = 1; i < 50; ++i)
    bridge_->OnAudioData(buffers[i].data(), 480, 48000, 1, 2);
  // 50 buffers queued: the oldest (the first fed once the echo ran) was replayed once.
  ASSERT_TRUE(WaitForCalls(kPlayingLevel, 50));
  const size_t one = buffers[0].size();
  ASSERT_TRUE(RunUntil([&] { return testsupport::ReadFile(playout_).size() >= one; }));
  // Let the speaker finish anything else queued (20x clock: 10 ms of sound is 0.5 ms).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(buffers[0], testsupport::ReadFile(playout_));
  // Every buffer raised its own level: the last one's samples are 50.
  EXPECT_EQ(33, IntArg(Calls(kPlayingLevel).back(), 0));

  EXPECT_TRUE(Call("stopEchoTest")->GetBoolValue());
}

TEST_F(DevBridgeTest, TestSoundReportsWholeSecondsThenStops) {
  Init();
  const std::string sound = util::WideToAnsi(util::GetDownloadDir()) + "voice.pcm";
  std::ofstream(sound, std::ios::binary) << Pcm(48000 * 45 / 10, 1000);
  Call("startAudioPlay", {Str(sound), Fn(kProgress), Fn(kState)});
  ASSERT_TRUE(WaitForCalls(kState, 1));
  std::vector<std::string> progress;
  for (const auto& call : Calls(kProgress))
    progress.push_back(std::to_string(IntArg(call, 0)) + "," + std::to_string(IntArg(call, 1)));
  EXPECT_EQ((std::vector<std::string>{"1,4", "2,4", "3,4", "4,4"}), progress);
  EXPECT_EQ("StoppedState", Calls(kState)[0].arguments[0]->GetStringValue().ToString());
}

TEST_F(DevBridgeTest, PauseAndResumeNotifyAtOnce) {
  Init();
  const std::string sound = util::WideToAnsi(util::GetDownloadDir()) + "voice.pcm";
  std::ofstream(sound, std::ios::binary) << Pcm(48000, 1000);
  Call("startAudioPlay", {Str(sound), Fn(kProgress), Fn(kState)});
  Call("pauseAudioPlay");
  ASSERT_EQ(1u, Calls(kState).size());
  EXPECT_EQ("PausedState", Calls(kState)[0].arguments[0]->GetStringValue().ToString());
  Call("resumeAudioPlay");
  ASSERT_EQ(2u, Calls(kState).size());
  EXPECT_EQ("PlayingState", Calls(kState)[1].arguments[0]->GetStringValue().ToString());
}

TEST(DevBridgeFileRuleTest, PlaysOnlyBoundedRegularFilesOfItsFolders) {
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::TempDir outside;
  const std::string download = util::WideToAnsi(util::GetDownloadDir());
  const std::vector<std::string> folders = {program.path(), download};
  program.WriteFile("device_check_voice.pcm", "pcm!");
  program.WriteFile("sub/x.pcm", "sub!");
  std::ofstream(download + "d.pcm") << "dl!";
  // Sparse files at and just over the limit.
  const std::string big = download + "big.pcm";
  const std::string limit = download + "limit.pcm";
  std::ofstream(big).close();
  std::ofstream(limit).close();
  ASSERT_EQ(0, truncate(big.c_str(), (16 << 20) + 1));
  ASSERT_EQ(0, truncate(limit.c_str(), 16 << 20));
  ASSERT_EQ(0, mkfifo((download + "fifo.pcm").c_str(), 0600));
  const std::string secret = outside.WriteFile("secret.pcm", "secret");
  ASSERT_EQ(0, symlink(secret.c_str(), (download + "link.pcm").c_str()));

  struct Case {
    std::string path;
    bool read;
    size_t size;
  } const cases[] = {
      {program.path() + "/device_check_voice.pcm", true, 4},
      {program.path() + "\\sub\\x.pcm", true, 4},
      {download + "d.pcm", true, 3},
      {limit, true, 16u << 20},
      {big, false, 0},
      {download + "fifo.pcm", false, 0},
      {download + "link.pcm", false, 0},
      {secret, false, 0},
      {download + "../download/d.pcm", false, 0},
      {download + "missing.pcm", false, 0},
      {download, false, 0},
      {"device_check_voice.pcm", false, 0},
  };
  for (const Case& c : cases) {
    std::string bytes = "old";
    EXPECT_EQ(c.read, pagehost::ReadConfinedFile(c.path, folders, 16u << 20, &bytes)) << c.path;
    EXPECT_EQ(c.size, bytes.size()) << c.path;
  }
}

// The array of a list callback as "id=name" texts.
std::vector<std::string> ListOf(const cefshim::PageInvocation& call) {
  std::vector<std::string> out;
  CefRefPtr<CefV8Value> list = call.arguments[0];
  for (int i = 0; i < list->GetArrayLength(); ++i) {
    CefRefPtr<CefV8Value> entry = list->GetValue(i);
    out.push_back(entry->GetValue("deviceid")->GetStringValue().ToString() + "=" +
                  entry->GetValue("devicename")->GetStringValue().ToString());
  }
  return out;
}

TEST_F(DevBridgeTest, DuplicatedIdKeepsItsFirstName) {
  env_.Set("TARN_EXTRA_DEVICES", "camera:b-cam=First;camera:a-cam=Second;camera:b-cam=Third");
  Init();
  Call("getVideoDevicesList", {Fn(kList)});
  ASSERT_TRUE(WaitForCalls(kList, 1));
  const std::vector<std::string> list = ListOf(Calls(kList)[0]);
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ("a-cam=Second", list[0]);
  EXPECT_EQ("b-cam=First", list[1]);
  EXPECT_EQ(0u, list[2].rfind("fake-cam-0=", 0));
  // Only listed ids are accepted.
  EXPECT_FALSE(Call("setCurrentVideoDevice", {Str("c-cam")})->GetBoolValue());
  EXPECT_TRUE(Call("setCurrentVideoDevice", {Str("a-cam")})->IsUndefined());
}

TEST_F(DevBridgeTest, CaptureWithACallbackAloneRuns320x240At15Fps) {
  env_.Set("TARN_TIME_SCALE", "1");
  Init();
  Listen("onReceivedVideoCaptureData", kFrame);
  // Before a device is chosen nothing starts.
  Call("startVideoCapture", {Fn(kCaptureStarted)});
  Call("getVideoDevicesList", {Fn(kList)});
  ASSERT_TRUE(WaitForCalls(kList, 1));
  EXPECT_TRUE(Calls(kCaptureStarted).empty());
  Call("setCurrentVideoDevice", {Str("fake-cam-0")});
  const auto start = std::chrono::steady_clock::now();
  Call("startVideoCapture", {Fn(kCaptureStarted)});
  ASSERT_TRUE(WaitForCalls(kCaptureStarted, 1));
  EXPECT_TRUE(Calls(kCaptureStarted)[0].arguments[0]->GetBoolValue());
  // 15 frames a second: frame n (counting from 0) comes no sooner than (n + 1) / 15 s after
  // the start, however the machine runs; and the 16th frame comes within 3 s, which a busy
  // machine's camera meets and a rate of 5 a second or less does not.
  ASSERT_TRUE(
      RunUntil([&] { return !Calls(kFrame).empty() && IntArg(Calls(kFrame).back(), 9) >= 15; }));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto frames = Calls(kFrame);
  const int last = IntArg(frames.back(), 9);
  EXPECT_LE(last + 1, 15.0 * seconds) << last << " frames after " << seconds << " s";
  EXPECT_LT(seconds, 3.0);
  const auto& call = frames.back();
  ASSERT_EQ(10u, call.arguments.size());
  EXPECT_EQ(0, IntArg(call, 0));
  EXPECT_EQ(320, IntArg(call, 1));
  EXPECT_EQ(240, IntArg(call, 2));
  EXPECT_EQ(320, IntArg(call, 3));
  EXPECT_EQ(160, IntArg(call, 4));
  EXPECT_EQ(160, IntArg(call, 5));
  EXPECT_EQ(76800u, call.arguments[6]->GetArrayBufferByteLength());
  EXPECT_EQ(19200u, call.arguments[7]->GetArrayBufferByteLength());
  EXPECT_EQ(19200u, call.arguments[8]->GetArrayBufferByteLength());
  Call("stopVideoCapture", {Fn(kDone)});
  ASSERT_TRUE(WaitForCalls(kDone, 1));
  EXPECT_TRUE(Calls(kDone)[0].arguments[0]->GetBoolValue());
}

// Threads of this process named |name|.
size_t ThreadsNamed(const std::string& name) {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name)
      ++count;
  }
  return count;
}

TEST_F(DevBridgeTest, UninitInsideStartAudioPlaysWindowIsHarmless) {
  Init();
  // The page's uninit runs on the loop between startAudioPlay's readiness check and its use
  // of the manager: playout is refused, nothing crashes.
  DevBridge::SetReadyWindowHookForTesting([this] {
    Call("uninit");
    ASSERT_TRUE(RunUntil([this] { return !Call("stopEchoTest")->GetBoolValue(); }));
  });
  const std::string sound = util::WideToAnsi(util::GetDownloadDir()) + "voice.pcm";
  std::ofstream(sound, std::ios::binary) << Pcm(4800, 1000);
  Call("startAudioPlay", {Str(sound), Fn(kProgress), Fn(kState)});
  DevBridge::SetReadyWindowHookForTesting(nullptr);
  thread_.RunUntilIdle();
  EXPECT_TRUE(Calls(kProgress).empty());
  EXPECT_FALSE(Call("startEchoTest")->GetBoolValue());
}

TEST_F(DevBridgeTest, AnEchoEndedByUninitLeavesTheNextInitsTestSoundWorking) {
  Init();
  // The echo starts on the loop, and the uninit after it; the page never stops the echo.
  EXPECT_TRUE(Call("startEchoTest")->GetBoolValue());
  Call("uninit");
  // A device choice is refused (false) while the manager is ready, ignored once it is not;
  // unlike stopEchoTest it changes nothing.
  ASSERT_TRUE(RunUntil(
      [this] { return Call("setCurrentVideoDevice", {Str("no-such-camera")})->IsUndefined(); }));
  Call("init", {Fn(kDone)});
  ASSERT_TRUE(WaitForCalls(kDone, 1));
  ASSERT_TRUE(Calls(kDone)[0].arguments[0]->GetBoolValue());

  // The test sound of the new initialisation reports its seconds and stops by itself.
  const std::string sound = util::WideToAnsi(util::GetDownloadDir()) + "voice.pcm";
  std::ofstream(sound, std::ios::binary) << Pcm(48000 * 45 / 10, 1000);
  Call("startAudioPlay", {Str(sound), Fn(kProgress), Fn(kState)});
  ASSERT_TRUE(WaitForCalls(kState, 1));
  EXPECT_EQ(4u, Calls(kProgress).size());
  EXPECT_EQ("StoppedState", Calls(kState)[0].arguments[0]->GetStringValue().ToString());
}

TEST_F(DevBridgeTest, ReleaseEndsTheManagersThreads) {
  const size_t before = ThreadsNamed("tarn-events");
  Init();
  // The notice thread names itself once it runs.
  EXPECT_TRUE(RunUntil([&] { return ThreadsNamed("tarn-events") > before; }));
  bridge_->Release();
  bridge_ = nullptr;
  thread_.RunUntilIdle();
  EXPECT_EQ(before, ThreadsNamed("tarn-events"));
}

TEST_F(DevBridgeTest, NoCallbackReachesTheBridgeAfterRelease) {
  env_.Set("TARN_TIME_SCALE", "50");
  env_.Set("TARN_FAKE_MIC", "square");
  env_.Set("TARN_EXTRA_DEVICES", "camera:other-cam=Other");
  Init();
  Listen("onReceivedVideoCaptureData", kFrame);
  Call("getVideoDevicesList", {Fn(kList)});
  ASSERT_TRUE(WaitForCalls(kList, 1));
  Call("setCurrentVideoDevice", {Str("fake-cam-0")});
  Call("startVideoCapture", {CefV8Value::CreateInt(64), CefV8Value::CreateInt(48),
                             CefV8Value::CreateInt(60), Fn(kCaptureStarted)});
  Call("startAudioRecording", {Fn(kDone)});
  ASSERT_TRUE(WaitForCalls(kFrame, 5));
  // Another camera chosen while the first one captures: Release stops the chosen one only,
  // and the first goes on delivering frames. The bridge must hear none of them once it is
  // released; the last reference goes when the posted tasks have run (under ASan a late
  // callback is a use after free).
  Call("setCurrentVideoDevice", {Str("other-cam")});
  bridge_->Release();
  bridge_ = nullptr;
  thread_.RunUntilIdle();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  thread_.RunUntilIdle();
  const size_t frames = Calls(kFrame).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  thread_.RunUntilIdle();
  EXPECT_EQ(frames, Calls(kFrame).size());
}

TEST_F(DevBridgeTest, SystemVolumeGoesToTheLatestCallback) {
  testsupport::PrivatePulseServer pulse({"tutorly_speaker"});
  if (!pulse.running())
    GTEST_SKIP() << "no private PulseAudio server: " << pulse.failure();
  ASSERT_EQ(0, pulse.Pactl({"set-sink-volume", "tutorly_speaker", "37%"}));
  Call("getSysVolume", {Fn(kVolumeA)});
  Call("getSysVolume", {Fn(kVolumeB)});
  ASSERT_TRUE(WaitForCalls(kVolumeB, 2));
  EXPECT_TRUE(Calls(kVolumeA).empty());
  EXPECT_EQ(37, IntArg(Calls(kVolumeB)[0], 0));
  EXPECT_EQ(37, IntArg(Calls(kVolumeB)[1], 0));
  // The page's device id names the sink; without a function the answer is false.
  EXPECT_FALSE(Call("getClientVolume", {Str("tutorly_speaker")})->GetBoolValue());
  Call("getClientVolume", {Str("tutorly_speaker"), Fn(kDone)});
  ASSERT_TRUE(WaitForCalls(kDone, 1));
  EXPECT_EQ(37, IntArg(Calls(kDone)[0], 0));
}

// The page's volume calls follow the sound server as it changes during a lesson: the user
// picks another default speaker, then the server restarts.
TEST_F(DevBridgeTest, SystemVolumeFollowsANewDefaultAndARestartedServer) {
  testsupport::PrivatePulseServer pulse({"tutorly_speaker", "tutorly_headset"});
  if (!pulse.running())
    GTEST_SKIP() << "no private PulseAudio server: " << pulse.failure();
  ASSERT_EQ(0, pulse.Pactl({"set-sink-volume", "tutorly_speaker", "37%"}));
  ASSERT_EQ(0, pulse.Pactl({"set-sink-volume", "tutorly_headset", "52%"}));
  // Asks as a page would until the answer is |volume|.
  auto reads = [&](int volume) {
    return RunUntil([&] {
      const size_t before = Calls(kVolumeA).size();
      Call("getSysVolume", {Fn(kVolumeA)});
      return RunUntil([&] { return Calls(kVolumeA).size() > before; }) &&
             IntArg(Calls(kVolumeA).back(), 0) == volume;
    });
  };
  auto lands = [&](const char* sink, int volume) {
    return testsupport::PollUntil([&] { return pulse.SinkVolume(sink) == volume; }, 10000);
  };
  EXPECT_TRUE(reads(37));

  ASSERT_EQ(0, pulse.Pactl({"set-default-sink", "tutorly_headset"}));
  EXPECT_TRUE(reads(52));
  Call("setSysVolume", {CefV8Value::CreateUInt(25)});
  EXPECT_TRUE(lands("tutorly_headset", 25));
  EXPECT_EQ(37, pulse.SinkVolume("tutorly_speaker"));

  // While the server is away the volume is unknown; the new one (its first sink the
  // default, at full volume) is read and set.
  pulse.Stop();
  EXPECT_TRUE(reads(-1));
  ASSERT_TRUE(pulse.Start());
  EXPECT_TRUE(reads(100));
  Call("setSysVolume", {CefV8Value::CreateUInt(45)});
  EXPECT_TRUE(lands("tutorly_speaker", 45));
}

}  // namespace
