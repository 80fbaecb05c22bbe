// The engine's audio in one process: frames between two engines, mixing a file, and the
// join's monitor-log reports.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/poll.h"
#include "velartc/vela_engine.h"
#include "velartc/vela_loopback.h"

namespace {

using velatest::Recorder;
using velatest::SeenEvent;

// Every audio frame the observer gets, in order.
class AudioRecorder : public velartc::IAudioFrameObserver {
 public:
  struct Frame {
    std::string kind;  // record, before, playback, mixed
    std::string uid;
    int samples = 0;
    int rate = 0;
    int channels = 0;
    int bytesPerSample = 0;
    std::vector<int16_t> data;
    int Peak() const {
      int peak = 0;
      for (int16_t s : data)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
      return peak;
    }
  };

  bool OnRecordAudioFrame(velartc::AudioFrame& f) override { return Add("record", "", f); }
  bool OnPlaybackAudioFrame(velartc::AudioFrame& f) override { return Add("playback", "", f); }
  bool OnPlaybackAudioFrameBeforeMixing(const char* uid, velartc::AudioFrame& f) override {
    return Add("before", uid, f);
  }
  bool OnMixedAudioFrame(velartc::AudioFrame& f) override { return Add("mixed", "", f); }

  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
  }
  // Waits until |n| frames of |kind| arrived since the last Clear.
  bool Wait(const std::string& kind, size_t n, int timeoutMs) {
    return WaitFor([&](const Frame& f) { return f.kind == kind; }, n, timeoutMs);
  }
  // Waits until |n| frames that |match| arrived since the last Clear.
  bool WaitFor(const std::function<bool(const Frame&)>& match, size_t n, int timeoutMs) {
    return testsupport::PollUntil(
        [&] {
          const std::vector<Frame> frames = Frames();
          return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), match)) >= n;
        },
        timeoutMs);
  }

 private:
  bool Add(const char* kind, const char* uid, const velartc::AudioFrame& f) {
    Frame frame;
    frame.kind = kind;
    frame.uid = uid ? uid : "(null)";
    frame.samples = f.samples;
    frame.rate = f.samplesPerSec;
    frame.channels = f.channels;
    frame.bytesPerSample = f.bytesPerSample;
    const int16_t* s = static_cast<const int16_t*>(f.buffer);
    frame.data.assign(s, s + f.samples * f.channels);
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::move(frame));
    return true;
  }

  std::mutex mutex_;
  std::vector<Frame> frames_;
};

int Count(Recorder& recorder, const std::string& name, const std::string& text = "") {
  int n = 0;
  for (const SeenEvent& e : recorder.Events())
    n += e.name == name && (text.empty() || e.text == text);
  return n;
}

// An engine of this test, joined to |channel| as |uid|, destroyed at the end.
struct Member {
  Recorder recorder;
  AudioRecorder audio;
  velartc::IVelaRtcEngine* engine = nullptr;
  Member(const char* channel, const char* uid) {
    engine = CreateVelaRtcEngine("app", &recorder);
    if (!engine)
      return;
    VelaRegisterAudioFrameObserver(engine, &audio);
    engine->configureEngine("", channel, uid, "", 0, 1);
  }
  ~Member() {
    if (engine)
      DestroyVelaRtcEngine(engine);
  }
};

TEST(VelaAudio, RemoteFramesTheirMixAndTheWholeMixReachTheObserver) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  Member a("classA", "a");
  Member b("classA", "b");
  ASSERT_NE(a.engine, nullptr);
  ASSERT_NE(b.engine, nullptr);
  ASSERT_EQ(a.engine->joinChannel(""), 0);
  ASSERT_EQ(b.engine->joinChannel(""), 0);
  ASSERT_TRUE(a.audio.Wait("before", 30, 5000));

  // Each tick: the recording, b's frame, their mix (b alone), recording plus playback.
  std::vector<AudioRecorder::Frame> frames = a.audio.Frames();
  int groups = 0;
  for (size_t i = 0; i + 3 < frames.size(); ++i) {
    if (frames[i].kind != "record" || frames[i + 1].kind != "before" ||
        frames[i + 2].kind != "playback" || frames[i + 3].kind != "mixed")
      continue;
    groups++;
    const auto& record = frames[i];
    const auto& before = frames[i + 1];
    const auto& playback = frames[i + 2];
    const auto& mixed = frames[i + 3];
    EXPECT_EQ(before.uid, "b");
    for (const auto* f : {&record, &before, &playback, &mixed}) {
      EXPECT_EQ(f->samples, 480);
      EXPECT_EQ(f->rate, 48000);
      EXPECT_EQ(f->channels, 1);
      EXPECT_EQ(f->bytesPerSample, 2);
    }
    EXPECT_EQ(playback.data, before.data);
    for (size_t s = 0; s < mixed.data.size(); ++s)
      ASSERT_EQ(mixed.data[s], std::clamp(record.data[s] + playback.data[s], -32768, 32767));
  }
  EXPECT_GE(groups, 10);
  // b's sine is heard; a's own is recorded.
  for (const auto& f : frames) {
    if (f.kind == "record" || f.kind == "before") {
      EXPECT_GT(f.Peak(), 1000) << f.kind;
    }
  }

  // b mutes: silence from b from then on. One first-frame event for b all along.
  ASSERT_EQ(b.engine->muteLocalAudioStream(true), 0);
  // b's frames sent before the mute may still be on their way: from b's first silent one on,
  // every one is silent.
  a.audio.Clear();
  ASSERT_TRUE(a.audio.WaitFor(
      [](const AudioRecorder::Frame& f) { return f.kind == "before" && f.Peak() == 0; }, 1, 10000));
  a.audio.Clear();
  ASSERT_TRUE(a.audio.Wait("before", 10, 3000));
  for (const auto& f : a.audio.Frames()) {
    if (f.kind == "before") {
      EXPECT_EQ(f.Peak(), 0);
    }
  }
  ASSERT_EQ(VelaLoopback_WaitIdle(a.engine, 2000), 0);
  EXPECT_EQ(Count(a.recorder, "FirstRemoteAudioFrame", "b"), 1);

  // Remote audio muted here: nothing of b is handed over.
  ASSERT_EQ(a.engine->muteRemoteAudioStream("b", true), 0);
  // A mix under way when the mute came may still hand b over: the second mix that ends
  // after the mute began after it.
  a.audio.Clear();
  ASSERT_TRUE(a.audio.Wait("playback", 2, 10000));
  a.audio.Clear();
  ASSERT_TRUE(a.audio.Wait("playback", 10, 3000));
  for (const auto& f : a.audio.Frames())
    EXPECT_NE(f.kind, "before");
}

TEST(VelaAudio, MixingPlaysAWavFileForItsCyclesAndChecksItsArguments) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  testsupport::TempDir dir;
  const std::string wav = dir.Path("music.wav");
  velatest::WriteWav(wav, 44100, 2, 1500);  // converted to 48 kHz mono as it plays
  const std::string text = dir.WriteFile("notes.txt", "not a sound file, long enough to read\n");
  // A chunk before the sound that claims the most a size can say (an odd size, padded to
  // 2^32 bytes) runs past the end of the file: the "data" chunk it covers is not the sound.
  std::string covered = testsupport::ReadFile(wav);
  covered.insert(36, std::string("junk\xFF\xFF\xFF\xFF", 8));
  const std::string hidden = dir.WriteFile("hidden.wav", covered);
  Member m("classMix", "me");
  ASSERT_NE(m.engine, nullptr);
  velartc::IVelaRtcEngine* e = m.engine;
  ASSERT_EQ(e->joinChannel(""), 0);

  EXPECT_EQ(e->startAudioMixing(dir.Path("missing.wav").c_str(), false, false, 1), -2);
  EXPECT_EQ(e->startAudioMixing(text.c_str(), false, false, 1), -2);
  EXPECT_EQ(e->startAudioMixing(hidden.c_str(), false, false, 1), -2);
  EXPECT_EQ(e->startAudioMixing(nullptr, false, false, 1), -2);
  for (auto adjust : {&velartc::IVelaRtcEngine::adjustAudioMixingVolume,
                      &velartc::IVelaRtcEngine::adjustAudioMixingPlayoutVolume,
                      &velartc::IVelaRtcEngine::adjustAudioMixingPublishVolume}) {
    EXPECT_EQ((e->*adjust)(101), -2);
    EXPECT_EQ((e->*adjust)(-1), -2);
    EXPECT_EQ((e->*adjust)(100), 0);
  }
  EXPECT_EQ(e->getAudioMixingDuration(), -1);  // nothing plays
  EXPECT_EQ(e->stopAudioMixing(), -1);
  EXPECT_EQ(e->pauseAudioMixing(), -1);

  // Cycle 1, and 0 (a page's false): once each, then one finish.
  int finished = 0;
  for (int cycle : {1, 0}) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(e->startAudioMixing(wav.c_str(), false, false, cycle), 0);
    EXPECT_EQ(e->getAudioMixingDuration(), 1500);
    const int first = e->getAudioMixingCurrentPosition();
    // The position moves as the audio thread plays the file.
    int later = first;
    testsupport::PollUntil(
        [&] {
          later = e->getAudioMixingCurrentPosition();
          return later > first;
        },
        10000);
    EXPECT_GE(first, 0);
    EXPECT_GT(later, first);
    EXPECT_LE(later, 1500);
    finished++;
    ASSERT_TRUE(m.recorder.WaitEvents(
        [&](const std::vector<SeenEvent>& events) {
          int n = 0;
          for (const SeenEvent& e : events)
            n += e.name == "AudioMixingFinished";
          return n >= finished;
        },
        5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(VelaLoopback_WaitIdle(e, 2000), 0);
    EXPECT_EQ(Count(m.recorder, "AudioMixingFinished"), finished);
    EXPECT_EQ(e->getAudioMixingDuration(), -1);
  }

  // Pause holds the position; resume and a new position go on; outside the file is -2.
  ASSERT_EQ(e->startAudioMixing(wav.c_str(), false, false, -1), 0);
  ASSERT_EQ(e->pauseAudioMixing(), 0);
  EXPECT_EQ(e->pauseAudioMixing(), -1);
  const int held = e->getAudioMixingCurrentPosition();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(e->getAudioMixingCurrentPosition(), held);
  ASSERT_EQ(e->resumeAudioMixing(), 0);
  EXPECT_EQ(e->resumeAudioMixing(), -1);
  EXPECT_EQ(e->setAudioMixingPosition(1000), 0);
  EXPECT_GE(e->getAudioMixingCurrentPosition(), 1000);
  EXPECT_EQ(e->setAudioMixingPosition(1600), -2);
  EXPECT_EQ(e->setAudioMixingPosition(-1), -2);

  // Played for ever, then stopped: one finish for the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the file's end
  EXPECT_GE(e->getAudioMixingCurrentPosition(), 0);
  ASSERT_EQ(e->stopAudioMixing(), 0);
  EXPECT_EQ(e->stopAudioMixing(), -1);
  ASSERT_EQ(VelaLoopback_WaitIdle(e, 2000), 0);
  EXPECT_EQ(Count(m.recorder, "AudioMixingFinished"), finished + 1);
}

TEST(VelaAudio, MixingGoesIntoTheRecordingUnlessLoopbackAndIsAlwaysHeardLocally) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  testsupport::TempDir dir;
  const std::string wav = dir.Path("music.wav");
  velatest::WriteWav(wav, 16000, 1, 1500);  // amplitude 8000; the microphone's is 3000
  Member m("classLoop", "me");
  ASSERT_EQ(m.engine->joinChannel(""), 0);
  struct Case {
    bool loopback;
    bool replace;
    bool loudRecording;       // the file is in the recording
    bool recordingIsTheFile;  // and the microphone is not
  } cases[] = {
      {false, false, true, false},
      {false, true, true, true},
      {true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loopback " << c.loopback << " replace " << c.replace);
    ASSERT_EQ(m.engine->startAudioMixing(wav.c_str(), c.loopback, c.replace, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m.audio.Clear();
    ASSERT_TRUE(m.audio.Wait("mixed", 20, 3000));
    // Alone in the room, each tick gives the recording, the playback (the file at its
    // playout volume) and their mix.
    std::vector<AudioRecorder::Frame> frames = m.audio.Frames();
    int ticks = 0;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
      if (frames[i].kind != "record" || frames[i + 1].kind != "playback")
        continue;
      ticks++;
      EXPECT_GT(frames[i + 1].Peak(), 5000);
      EXPECT_EQ(frames[i].Peak() > 5000, c.loudRecording) << frames[i].Peak();
      EXPECT_EQ(frames[i].data == frames[i + 1].data, c.recordingIsTheFile);
    }
    EXPECT_GE(ticks, 15);
    ASSERT_EQ(m.engine->stopAudioMixing(), 0);
  }
}

TEST(VelaAudio, MirunOncePerJoinAndMonitorReportsAsJsonObjects) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  struct Case {
    const char* seconds;  // VELA_LB_MONITOR_S, null for the default (10 s)
    bool reports;
  } cases[] = {{"1", true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds ? c.seconds : "default");
    if (c.seconds)
      env.env().Set("VELA_LB_MONITOR_S", c.seconds);
    else
      env.env().Unset("VELA_LB_MONITOR_S");
    Member m("classMon", "me");
    ASSERT_EQ(m.engine->joinChannel(""), 0);
    const auto monitor_reports = [&m] {
      int n = 0;
      for (const SeenEvent& e : m.recorder.Events())
        n += e.name == "LogReport" && e.text.rfind("live_webrtc_monitor_log|", 0) == 0;
      return n;
    };
    if (c.reports) {
      // Two reports a second apart, however late a busy machine runs the engine's thread.
      testsupport::PollUntil([&] { return monitor_reports() >= 2; }, 10000);
    } else {
      // Well past where the first report of a one-second interval would be.
      std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    }
    ASSERT_EQ(m.engine->leaveChannel(), 0);
    ASSERT_EQ(m.engine->joinChannel(""), 0);
    ASSERT_EQ(VelaLoopback_WaitIdle(m.engine, 2000), 0);
    int mirun = 0;
    int monitor = 0;
    for (const SeenEvent& e : m.recorder.Events()) {
      if (e.name != "LogReport")
        continue;
      const std::string type = e.text.substr(0, e.text.find('|'));
      const std::string content = e.text.substr(e.text.find('|') + 1);
      if (type == "Mirun") {
        mirun++;
        EXPECT_EQ(content.find('\n'), std::string::npos);
        EXPECT_NE(content.find("me"), std::string::npos) << content;
      } else if (type == "live_webrtc_monitor_log") {
        monitor++;
        Json::Value parsed;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(content);
        ASSERT_TRUE(Json::parseFromStream(builder, in, &parsed, &errors)) << content;
        EXPECT_TRUE(parsed.isObject()) << content;
        EXPECT_EQ(parsed["channel"].asString(), "classMon");
      }
    }
    EXPECT_EQ(mirun, 2);  // two joins
    if (c.reports)
      EXPECT_GE(monitor, 2);
    else
      EXPECT_EQ(monitor, 0);
  }
}

}  // namespace
