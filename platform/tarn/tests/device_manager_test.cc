// The device manager through its exported interface, with real threads: device lists, the
// fake camera, microphone and speaker, the test switches, and the callback's lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/tarn/tests/recording_callback.h"
#include "tarn/device_manager.h"
#include "tests/support/temp_dir.h"

namespace {

using tarntest::Clock;
using tarntest::RecordingCallback;

constexpr char kCamera[] = "fake-cam-0";

// A manager is never deleted; going out of scope it detaches the test's callback and stops
// its devices, so nothing reaches a callback object that a test is about to destroy.
struct Detach {
  void operator()(tarn::IDeviceManager* manager) const {
    manager->SetCallback(nullptr);
    manager->Uninit();
  }
};
using Manager = std::unique_ptr<tarn::IDeviceManager, Detach>;

// A fresh manager with |callback| attached and initialised.
Manager ReadyManager(RecordingCallback* callback) {
  Manager manager(createDeviceManager());
  EXPECT_NE(manager, nullptr);
  manager->SetCallback(callback);
  EXPECT_TRUE(manager->Init());
  return manager;
}

// Reads entries through a getter that fills name before id, and returns them as id and name pairs.
// A refused index is skipped, so the result comes out shorter than |count|.
std::vector<std::pair<std::string, std::string>> List(
    int count,
    const std::function<bool(int, char*, char*)>& get) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) {
    // The filler shows up in the result if a getter returns true without writing its buffers.
    char name[1024] = "unset", id[128] = "unset";
    if (get(i, name, id))
      out.emplace_back(id, name);
  }
  return out;
}

TEST(TarnDevices, ListsOneFakeDeviceOfEachKind) {
  // Init is not called: listing devices works without it.
  Manager m(createDeviceManager());
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(List(m->GetCaptureDeviceCount(),
                 [&](int i, char* n, char* d) { return m->GetCaptureDevice(i, n, d); }),
            (Entries{{"fake-cam-0", "Fake Camera"}}));
  EXPECT_EQ(List(m->GetRecordingDeviceCount(),
                 [&](int i, char* n, char* d) { return m->GetRecordingDevice(i, n, d); }),
            (Entries{{"fake-mic-0", "Fake Microphone"}}));
  EXPECT_EQ(List(m->GetPlayoutDeviceCount(),
                 [&](int i, char* n, char* d) { return m->GetPlayoutDevice(i, n, d); }),
            (Entries{{"fake-spk-0", "Fake Speaker"}}));
  char name[1024], id[128];
  // One device means index 0 alone is valid, so 1 and -1 probe just past each end.
  EXPECT_FALSE(m->GetCaptureDevice(1, name, id));
  EXPECT_FALSE(m->GetCaptureDevice(-1, name, id));
}

TEST(TarnDevices, ExtraDevicesFollowAndLongTextsAreCut) {
  testsupport::ScopedEnv env;
  std::string long_name(2000, 'n');
  // Two usable cameras, one usable speaker, one entry with no kind and a microphone with an empty
  // id; the last two must be dropped.
  env.Set("TARN_EXTRA_DEVICES", "camera:fake-cam-0=Second name;camera:" + std::string(300, 'i') +
                                    "=" + long_name +
                                    ";speaker:usb-1=USB \xE5\xA3\xB0;bogus;microphone:=x");
  Manager m(createDeviceManager());
  // One fake camera plus two extras; the repeated id stays as an entry of its own.
  ASSERT_EQ(m->GetCaptureDeviceCount(), 3);
  auto cameras = List(3, [&](int i, char* n, char* d) { return m->GetCaptureDevice(i, n, d); });
  EXPECT_EQ(cameras[1], std::make_pair(std::string("fake-cam-0"), std::string("Second name")));
  // The buffers hold 128 and 1024 bytes, which leaves 127 and 1023 characters before the
  // terminator.
  EXPECT_EQ(cameras[2].first, std::string(127, 'i'));
  EXPECT_EQ(cameras[2].second, std::string(1023, 'n'));
  ASSERT_EQ(m->GetPlayoutDeviceCount(), 2);
  EXPECT_EQ(m->GetRecordingDeviceCount(), 1);
  char name[1024], id[128];
  ASSERT_TRUE(m->GetPlayoutDevice(1, name, id));
  EXPECT_STREQ(name, "USB \xE5\xA3\xB0");

  // A listed device without a fake behind it cannot be started.
  RecordingCallback cb;
  m->SetCallback(&cb);
  ASSERT_TRUE(m->Init());
  m->SetPlayoutDevice("usb-1");
  EXPECT_FALSE(m->StartPlayout());
  // The refused start leaves the manager initialised, so choosing the fake speaker is enough to
  // recover.
  m->SetPlayoutDevice("fake-spk-0");
  EXPECT_TRUE(m->StartPlayout());
  m->Uninit();
}

TEST(TarnDevices, NothingStartsBeforeInitOrAfterUninit) {
  RecordingCallback cb;
  Manager m(createDeviceManager());
  m->SetCallback(&cb);
  EXPECT_FALSE(m->IsInitialized());
  EXPECT_FALSE(m->StartCapture(kCamera, 320, 240, 15));
  EXPECT_FALSE(m->StartRecording());
  EXPECT_FALSE(m->StartPlayout());
  ASSERT_TRUE(m->Init());
  EXPECT_TRUE(m->IsInitialized());
  EXPECT_TRUE(m->Init());
  ASSERT_TRUE(m->StartCapture(kCamera, 64, 48, 100));
  ASSERT_TRUE(m->StartRecording());
  ASSERT_TRUE(cb.WaitFor([](RecordingCallback& c) { return !c.frames.empty(); }));
  m->Uninit();
  EXPECT_FALSE(m->IsInitialized());
  // The counts are taken after Uninit returned. At 100 frames a second, a camera thread still
  // alive would add about ten frames during the sleep, and the microphone about ten chunks.
  size_t frames, chunks;
  {
    std::lock_guard<std::mutex> lock(cb.lock());
    frames = cb.frames.size();
    chunks = cb.chunks.size();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> lock(cb.lock());
  EXPECT_EQ(cb.frames.size(), frames);
  EXPECT_EQ(cb.chunks.size(), chunks);
  EXPECT_FALSE(m->StopCapture(kCamera));  // already stopped by Uninit
}

TEST(TarnCapture, RefusesUnknownCameraAndBadFormats) {
  RecordingCallback cb;
  Manager m = ReadyManager(&cb);
  // Each case breaks one argument: an unlisted id, a null id, a zero or negative size, a width of
  // 5000 and a zero rate.
  struct Case {
    const char* id;
    int width, height, fps;
  } cases[] = {{"fake-cam-1", 320, 240, 15}, {nullptr, 320, 240, 15},  {kCamera, 0, 240, 15},
               {kCamera, 320, -2, 15},       {kCamera, 5000, 240, 15}, {kCamera, 320, 240, 0}};
  for (const Case& c : cases)
    EXPECT_FALSE(m->StartCapture(c.id, c.width, c.height, c.fps)) << c.width << "x" << c.height;
  // Nothing to stop proves that no refused start left the camera running.
  EXPECT_FALSE(m->StopCapture(kCamera));
}

TEST(TarnCapture, FramesCarryThePatternStridesAndRisingValues) {
  // The strides are the plane widths rounded up to a multiple of 16: 100 gives 112, and its chroma
  // width of 50 gives 64. The 33x5 case covers odd sides, where the chroma halves round up to 17
  // by 3.
  struct Case {
    int width, height, stride_y, stride_uv;
  } cases[] = {{320, 240, 320, 160}, {640, 360, 640, 320}, {100, 50, 112, 64}, {33, 5, 48, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    RecordingCallback cb;
    Manager m = ReadyManager(&cb);
    ASSERT_TRUE(m->StartCapture(kCamera, c.width, c.height, 100));
    ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return r.frames.size() >= 3; }));
    EXPECT_TRUE(m->StopCapture(kCamera));
    // Detaching waits for a callback in progress, so the frames can be read below without the
    // lock.
    m->SetCallback(nullptr);
    for (size_t n = 0; n < cb.frames.size(); ++n) {
      const tarntest::VideoFrame& f = cb.frames[n];
      // Values count up from 0 without a gap, so a lost or repeated frame fails here.
      ASSERT_EQ(f.value, static_cast<int32_t>(n));
      ASSERT_EQ(f.width, c.width);
      ASSERT_EQ(f.height, c.height);
      ASSERT_EQ(f.stride_y, c.stride_y);
      ASSERT_EQ(f.stride_u, c.stride_uv);
      ASSERT_EQ(f.stride_v, c.stride_uv);
      // The pattern wraps at 256, so x 300 in row 0 of frame 0 is 44, and the padding right of the
      // picture must be zero.
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.stride_y; ++x)
          ASSERT_EQ(f.y[y * c.stride_y + x], x < c.width ? uint8_t(x + y + n) : 0) << x << "," << y;
      for (int y = 0; y < (c.height + 1) / 2; ++y)
        for (int x = 0; x < (c.width + 1) / 2; ++x) {
          ASSERT_EQ(f.u[y * c.stride_uv + x], uint8_t(x + n));
          ASSERT_EQ(f.v[y * c.stride_uv + x], uint8_t(y + n));
        }
    }
  }
}

TEST(TarnRecording, MicrophoneModesGiveTenMillisecondChunks) {
  // An empty variable counts as unset and gives silence.
  struct Case {
    const char* mode;
    int16_t min, max;
  } cases[] = {{"", 0, 0}, {"silence", 0, 0}, {"sine", -16384, 16384}, {"square", -32767, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testsupport::ScopedEnv env;
    env.Set("TARN_FAKE_MIC", c.mode);
    env.Set("TARN_TIME_SCALE", "10");
    RecordingCallback cb;
    Manager m = ReadyManager(&cb);
    ASSERT_TRUE(m->StartRecording());
    // Four chunks are 1920 samples, enough for the exact extremes: the sine is at 2.75 cycles at
    // sample 300 (its trough) and at 8.25 cycles at sample 900 (its peak).
    ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return r.chunks.size() >= 4; }));
    EXPECT_TRUE(m->StopRecording());
    EXPECT_FALSE(m->StopRecording());
    m->SetCallback(nullptr);
    int16_t lo = 0, hi = 0;
    for (const tarntest::AudioChunk& chunk : cb.chunks) {
      ASSERT_EQ(chunk.samples, 480);
      ASSERT_EQ(chunk.rate, 48000);
      ASSERT_EQ(chunk.channels, 1);
      ASSERT_EQ(chunk.bytes_per_sample, 2);
      for (int16_t s : chunk.pcm) {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        if (std::string(c.mode) == "square") {
          ASSERT_TRUE(s == 32767 || s == -32767);
        }
      }
    }
    EXPECT_EQ(lo, c.min);
    EXPECT_EQ(hi, c.max);
  }
}

// The device clocks' pace, checked two ways that hold however loaded the machine is. A
// device never runs ahead of its scaled clock: its k-th tick waits for the k-th deadline,
// k scaled periods after it started, so the k-th arrival is at least that long after the
// start. And the scale takes effect: the whole run ends sooner than the unscaled clock
// would allow, a margin of the scale itself (3 or 4 times) for a slow machine.
TEST(TarnClocks, DevicesRunAtTheirRateTimesTimeScale) {
  // 45 frames at 15 a second take 3 s unscaled and 0.75 s at scale 4; 150 chunks of 10 ms take 1.5
  // s, and 0.5 s at scale 3.
  struct Case {
    const char* device;
    int scale;
    size_t count;
    int64_t nominal_period_ns;
  } cases[] = {{"camera", 4, 45, 1000000000LL / 15}, {"microphone", 3, 150, 10000000LL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    testsupport::ScopedEnv env;
    env.Set("TARN_TIME_SCALE", std::to_string(c.scale));
    RecordingCallback cb;
    Manager m = ReadyManager(&cb);
    bool camera = std::string(c.device) == "camera";
    // Taken before the device starts, so the measured times can only be longer than the device's
    // own and the lower bound holds.
    auto start = Clock::now();
    ASSERT_TRUE(camera ? m->StartCapture(kCamera, 64, 48, 15) : m->StartRecording());
    ASSERT_TRUE(cb.WaitFor([&](RecordingCallback& r) {
      return (camera ? r.frames.size() : r.chunks.size()) >= c.count;
    }));
    camera ? m->StopCapture(kCamera) : m->StopRecording();
    m->SetCallback(nullptr);
    std::vector<Clock::time_point> times;
    for (const auto& f : cb.frames)
      times.push_back(f.arrived);
    for (const auto& a : cb.chunks)
      times.push_back(a.arrived);
    // Integer division rounds down, which can only loosen the lower bound.
    const int64_t scaled_period_ns = c.nominal_period_ns / c.scale;
    const auto since_start_ns = [&](size_t k) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(times[k - 1] - start).count();
    };
    for (size_t k = 1; k <= times.size(); ++k)
      ASSERT_GE(since_start_ns(k), static_cast<int64_t>(k) * scaled_period_ns) << "tick " << k;
    EXPECT_LT(since_start_ns(c.count), static_cast<int64_t>(c.count) * c.nominal_period_ns);
  }
}

// Makes a ramp in steps of 7 whose neighbouring samples differ, so shifted or missing data shows.
// The cast wraps: sample 4681 is 32767 and sample 4682 is -32762.
std::vector<int16_t> Tone(int samples) {
  std::vector<int16_t> pcm(samples);
  for (int i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(i * 7);
  return pcm;
}

// The reports expected up to |last|, so 500 gives 100, 200, 300, 400 and 500.
std::vector<int32_t> Steps(int32_t last) {
  std::vector<int32_t> out;
  for (int32_t ms = 100; ms <= last; ms += 100)
    out.push_back(ms);
  return out;
}

TEST(TarnPlayout, ProgressEveryHundredMillisecondsOfSound) {
  // |samples| counts per channel: 216000 at 48000 Hz last 4.5 s, and 4410 at 44100 Hz last 100 ms,
  // five of which must add up to 500 ms.
  struct Case {
    const char* what;
    int channels, samples, rate, copies;
    int32_t last_ms;
  } cases[] = {{"one 4.5 s mono sound", 1, 48000 * 45 / 10, 48000, 1, 4500},
               {"five 100 ms stereo sounds in a row", 2, 4410, 44100, 5, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedEnv env;
    env.Set("TARN_TIME_SCALE", "20");
    RecordingCallback cb;
    Manager m = ReadyManager(&cb);
    ASSERT_TRUE(m->StartPlayout());
    std::vector<int16_t> sound = Tone(c.channels * c.samples);
    for (int i = 0; i < c.copies; ++i)
      m->PlayPcm(sound.data(), c.channels, c.samples, 2, c.rate);
    size_t reports = static_cast<size_t>(c.last_ms / 100);
    ASSERT_TRUE(cb.WaitFor([&](RecordingCallback& r) { return r.progress.size() >= reports; }));
    // Leaves time for a report too many to arrive, which the exact comparison below would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // 1 s of sound time
    m->StopPlayout();
    m->SetCallback(nullptr);
    EXPECT_EQ(cb.progress, Steps(c.last_ms));
  }
}

TEST(TarnPlayout, PauseHoldsPlaybackUntilResume) {
  testsupport::ScopedEnv env;
  env.Set("TARN_TIME_SCALE", "10");
  RecordingCallback cb;
  Manager m = ReadyManager(&cb);
  ASSERT_TRUE(m->StartPlayout());
  std::vector<int16_t> voice = Tone(48000);
  m->PlayPcm(voice.data(), 1, 48000, 2, 48000);
  // Two reports mean about 200 ms of the 1 s sound are played, which leaves plenty to hold back.
  ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return r.progress.size() >= 2; }));
  m->PausePlayout();
  size_t held;
  {
    std::lock_guard<std::mutex> lock(cb.lock());
    held = cb.progress.size();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 1 s of sound time
  {
    std::lock_guard<std::mutex> lock(cb.lock());
    EXPECT_LE(cb.progress.size(), held + 1);  // at most the tick that was under way
    EXPECT_LT(cb.progress.size(), 10u);
  }
  m->ResumePlayout();
  ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return r.progress.size() >= 10; }));
  m->StopPlayout();
  m->SetCallback(nullptr);
  // Playback resumed where it stopped: no position is skipped or sent twice.
  EXPECT_EQ(cb.progress, Steps(1000));
}

TEST(TarnPlayout, PlaysACopyOfTheCallersSamples) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
  env.Set("TARN_TIME_SCALE", "20");
  env.Set("TARN_PLAYOUT_FILE", dir.Path("played.pcm"));
  RecordingCallback cb;
  Manager m = ReadyManager(&cb);
  ASSERT_TRUE(m->StartPlayout());
  std::vector<int16_t> expected = Tone(48000 / 2);
  {
    auto caller = std::make_unique<int16_t[]>(expected.size());
    std::memcpy(caller.get(), expected.data(), expected.size() * 2);
    m->PlayPcm(caller.get(), 1, static_cast<int>(expected.size()), 2, 48000);
    // Overwriting the buffer shows up in the file if the speaker had kept the caller's pointer.
    std::memset(caller.get(), 0x55, expected.size() * 2);
  }  // freed: a player reading it later would trip the address sanitizer
  // 24000 samples last 500 ms, and each tick flushes its bytes before it reports, so the fifth
  // report means the file is complete.
  ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return r.progress.size() >= 5; }));
  m->StopPlayout();
  m->SetCallback(nullptr);
  std::string played = testsupport::ReadFile(dir.Path("played.pcm"));
  ASSERT_EQ(played.size(), expected.size() * 2);
  EXPECT_EQ(std::memcmp(played.data(), expected.data(), played.size()), 0);
}

TEST(TarnPlayout, RefusesBadSoundsAndSoundsBeforeStart) {
  testsupport::ScopedEnv env;
  env.Set("TARN_TIME_SCALE", "20");
  RecordingCallback cb;
  Manager m = ReadyManager(&cb);
  // 100 ms of sound, just enough for one report if the early sound were kept.
  std::vector<int16_t> voice = Tone(4800);
  m->PlayPcm(voice.data(), 1, 4800, 2, 48000);  // playout not started: dropped
  ASSERT_TRUE(m->StartPlayout());
  // The last size is about 68.7 billion bytes and would wrap to -32 in 32 bits; it must be refused
  // before the samples are read, since the buffer holds 9600 bytes.
  struct Case {
    const void* bytes;
    int channels, samples, bps, rate;
  } bad[] = {{nullptr, 1, 4800, 2, 48000},    {voice.data(), 0, 4800, 2, 48000},
             {voice.data(), 1, -1, 2, 48000}, {voice.data(), 1, 4800, 0, 48000},
             {voice.data(), 1, 4800, 2, 0},   {voice.data(), 8, 0x7fffffff, 4, 48000}};
  for (const Case& c : bad)
    m->PlayPcm(c.bytes, c.channels, c.samples, c.bps, c.rate);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  m->StopPlayout();
  m->SetCallback(nullptr);
  // PlayPcm returns nothing, so the absence of progress is the evidence that the sounds were
  // dropped.
  EXPECT_TRUE(cb.progress.empty());
}

TEST(TarnFailures, ForcedFailuresAnswerFalseAndReportAnError) {
  // The playout case also lists init, which shows that one name is picked out of several.
  struct Case {
    const char* fail;
    std::function<bool(tarn::IDeviceManager*)> op;
  } cases[] = {
      {"init", [](tarn::IDeviceManager* m) { return m->Init(); }},
      {"capture", [](tarn::IDeviceManager* m) { return m->StartCapture(kCamera, 320, 240, 15); }},
      {"record", [](tarn::IDeviceManager* m) { return m->StartRecording(); }},
      {"playout,init", [](tarn::IDeviceManager* m) { return m->StartPlayout(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    RecordingCallback cb;
    Manager m = ReadyManager(&cb);
    bool init_case = std::string(c.fail) == "init";
    // Init has to start from an uninitialised manager for the later check to show that failing
    // left it so.
    if (init_case)
      m->Uninit();
    testsupport::ScopedEnv env;
    env.Set("TARN_FAIL", c.fail);
    auto caller = std::this_thread::get_id();
    EXPECT_FALSE(c.op(m.get()));
    // The error arrives on another thread, so it is waited for.
    ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return r.errors == 1; }));
    EXPECT_EQ(m->IsInitialized(), !init_case);
    m->Uninit();
    m->SetCallback(nullptr);
    // No callback may run on the thread that called the manager.
    for (auto id : cb.threads)
      EXPECT_NE(id, caller);
  }
}

TEST(TarnCallback, DetachWaitsForACallbackInProgress) {
  RecordingCallback cb;
  std::atomic<bool> inside{false}, entered{false};
  std::atomic<int> calls_after{0};
  std::atomic<bool> detached{false};
  cb.on_frame = [&] {
    if (detached)
      ++calls_after;
    // |inside| is set before |entered|, so once the test sees |entered| it cannot read |inside|
    // from before the callback.
    inside = true;
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    inside = false;
  };
  Manager m = ReadyManager(&cb);
  ASSERT_TRUE(m->StartCapture(kCamera, 32, 32, 100));
  while (!entered)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Called during the 150 ms sleep, so it has to block until the frame callback returns.
  m->SetCallback(nullptr);
  // Raised only after the detach, so the callback in progress is not counted as a late one.
  detached = true;
  EXPECT_FALSE(inside);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls_after, 0);
  m->StopCapture(kCamera);
}

TEST(TarnCallback, NoCallbackReachesAFreedCallbackObject) {
  testsupport::ScopedEnv env;
  env.Set("TARN_TIME_SCALE", "10");
  auto cb = std::make_unique<RecordingCallback>();
  Manager m = ReadyManager(cb.get());
  ASSERT_TRUE(m->StartCapture(kCamera, 320, 240, 30));
  ASSERT_TRUE(m->StartRecording());
  ASSERT_TRUE(m->StartPlayout());
  // 2 s of sound last 200 ms at this scale, so the speaker is meant to be still playing when the
  // callback is freed.
  std::vector<int16_t> voice = Tone(48000 * 2);
  m->PlayPcm(voice.data(), 1, 48000 * 2, 2, 48000);
  ASSERT_TRUE(cb->WaitFor([](RecordingCallback& r) {
    return r.frames.size() > 3 && r.chunks.size() > 3 && !r.progress.empty();
  }));
  m->SetCallback(nullptr);
  cb.reset();  // any later call into it is a use after free
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  m->Uninit();
}

TEST(TarnCallback, CallbacksMayCallTheManagerFromTarnThreads) {
  testsupport::ScopedEnv env;
  env.Set("TARN_TIME_SCALE", "20");
  RecordingCallback cb;
  Manager m(createDeviceManager());
  std::atomic<int> restarts{0};
  // The first frame restarts the camera at 16x16 and the second stops it, so two frames arrive in
  // all and the second is 16 wide.
  cb.on_frame = [&] {
    char name[1024], id[128];
    m->GetCaptureDevice(0, name, id);
    if (restarts++ == 0)
      m->StartCapture(kCamera, 16, 16, 50);  // restart its own device from its thread
    else
      m->StopCapture(kCamera);
  };
  // Stopping from the speaker's thread after the first report leaves exactly one.
  cb.on_progress = [&] { m->StopPlayout(); };
  cb.on_audio = [&] {
    std::vector<int16_t> echo(480);
    m->PlayPcm(echo.data(), 1, 480, 2, 48000);
    m->SetCallback(nullptr);  // from inside a callback: must not wait for itself
  };
  m->SetCallback(&cb);
  ASSERT_TRUE(m->Init());
  ASSERT_TRUE(m->StartPlayout());
  ASSERT_TRUE(m->StartCapture(kCamera, 32, 32, 50));
  std::vector<int16_t> voice = Tone(48000);
  m->PlayPcm(voice.data(), 1, 48000, 2, 48000);
  ASSERT_TRUE(
      cb.WaitFor([](RecordingCallback& r) { return r.frames.size() >= 2 && !r.progress.empty(); }));
  // Recording comes last because its first chunk detaches the callback, which would cut off frames
  // and progress as well.
  ASSERT_TRUE(m->StartRecording());
  ASSERT_TRUE(cb.WaitFor([](RecordingCallback& r) { return !r.chunks.empty(); }));
  // At scale 20 a chunk is due every 0.5 ms, so a failed detach would show as extra chunks.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> lock(cb.lock());
  EXPECT_EQ(cb.frames.size(), 2u);
  EXPECT_EQ(cb.frames[1].width, 16);
  EXPECT_EQ(cb.progress.size(), 1u);
  EXPECT_EQ(cb.chunks.size(), 1u);
  m->Uninit();
}

}  // namespace
