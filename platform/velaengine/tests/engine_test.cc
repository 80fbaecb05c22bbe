// The engine in one process: creation, devices, hooks, local video and the channel rules.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/velaengine/tests/engine_test_support.h"
#include "velartc/vela_engine.h"
#include "velartc/vela_loopback.h"

namespace {

using velatest::Recorder;
using velatest::SeenEvent;
using velatest::SeenFrame;

// Builds a condition for WaitEvents that holds once any one event matches. An empty text and a
// negative value mean "do not care", so Seen("Error", "", 4) accepts any text with value 4. For
// the same reason it cannot ask for a text that is empty or a value below zero; tests that need
// this use Find and compare. The arguments are captured by copy, so the condition may outlive
// them.
std::function<bool(const std::vector<SeenEvent>&)> Seen(const std::string& name,
                                                        const std::string& text = std::string(),
                                                        int value = -1) {
  return [=](const std::vector<SeenEvent>& events) {
    for (const SeenEvent& e : events) {
      if (e.name == name && (text.empty() || e.text == text) && (value < 0 || e.value == value))
        return true;
    }
    return false;
  };
}

// Counts the frames of all users together; a test that needs those of one user writes its own
// condition.
std::function<bool(const std::vector<SeenFrame>&)> AtLeast(size_t n) {
  return [n](const std::vector<SeenFrame>& frames) { return frames.size() >= n; };
}

// One engine with a recorder as handler and video observer, destroyed at the end.
class EngineTest : public ::testing::Test {
 protected:
  // Called by each test instead of from SetUp, so that a test can first set environment variables
  // or force a failure that has to be in place at creation.
  void Create() {
    engine_ = CreateVelaRtcEngine("app", &recorder_);
    ASSERT_NE(engine_, nullptr);
    VelaRegisterVideoFrameObserver(engine_, &recorder_);
  }
  void TearDown() override {
    // engine_ is null in tests that never call Create and in those that have already destroyed the
    // engine.
    if (engine_)
      DestroyVelaRtcEngine(engine_);
  }
  std::string CallLog() { return velatest::CallLogOf(engine_); }

  // Declared first and so destroyed last. The recorder also outlives the engine, which TearDown
  // ends before any member goes.
  velatest::EngineEnv env_;
  Recorder recorder_;
  velartc::IVelaRtcEngine* engine_ = nullptr;
};

TEST_F(EngineTest, ForcedCreateFailureGivesNoEngine) {
  VelaLoopback_SetFailure("create", -1);
  EXPECT_EQ(CreateVelaRtcEngine("app", &recorder_), nullptr);
  // The setting was made with no engine in existence, so it belongs to none of them and stays
  // until cleared with 0; without this line Create would fail too.
  VelaLoopback_SetFailure("create", 0);
  Create();
}

TEST_F(EngineTest, ForcedOperationFailureAnswersItsCodeWithoutActing) {
  Create();
  VelaLoopback_SetFailure("startPreview", -7);
  // Video is switched on first so that a preview would really start; the missing state event is
  // then due to the forced failure.
  EXPECT_EQ(engine_->enableVideo(), 0);
  EXPECT_EQ(engine_->startPreview(), -7);
  VelaLoopback_SetFailure("startPreview", 0);
  // Nothing is expected, so this waits the full 200 ms.
  EXPECT_FALSE(recorder_.WaitEvents(Seen("LocalVideoStateChanged"), 200));
  EXPECT_NE(CallLog().find("\"op\":\"startPreview\",\"result\":-7"), std::string::npos)
      << CallLog();
}

TEST_F(EngineTest, CallLogKeepsTheEncoderConfigurationAsGiven) {
  Create();
  velartc::VideoEncoderConfiguration config;
  config.width = 1280;
  config.height = 720;
  config.frameRate = 30;
  config.bitrate = 1500;
  EXPECT_EQ(engine_->setVideoEncoderConfiguration(config, true), 0);
  const std::string log = CallLog();
  // The inner array holds the configuration: the four values set above, then 0 and 1 from fields
  // left at their defaults. The true after it is the second argument of the call.
  EXPECT_NE(log.find("{\"args\":[[1280,720,30,1500,0,1],true],"
                     "\"op\":\"setVideoEncoderConfiguration\",\"result\":0}"),
            std::string::npos)
      << log;
  // One more than the accepted width and the only change, so the refusal is due to the odd 1281.
  config.width = 1281;
  EXPECT_EQ(engine_->setVideoEncoderConfiguration(config, true), -2);
}

// An engine lives as long as the class: its call log keeps the newest calls only, however
// many the page makes (a mixing position polled all lesson long).
TEST_F(EngineTest, CallLogKeepsTheNewestCallsOnly) {
  Create();
  // Reads and parses the log afresh on each call, so its size and entries are those of that
  // moment.
  auto logged = [&] {
    Json::Value calls;
    EXPECT_TRUE(Json::Reader().parse(CallLog(), calls));
    return calls;
  };
  // Fills the log to its limit with one kind of call, so that the later calls can be told from
  // these.
  for (int i = 0; i < kVelaLoopbackCallLogCalls; ++i)
    engine_->getAudioMixingCurrentPosition();
  ASSERT_EQ(logged().size(), static_cast<Json::ArrayIndex>(kVelaLoopbackCallLogCalls));
  // 500 further calls push out the 500 oldest entries. The remainder keeps the volume between 0
  // and 100 and lets the argument tell the calls apart.
  for (int i = 0; i < 500; ++i)
    engine_->adjustAudioMixingVolume(i % 101);
  const Json::Value calls = logged();
  ASSERT_EQ(calls.size(), static_cast<Json::ArrayIndex>(kVelaLoopbackCallLogCalls));
  EXPECT_EQ(calls[0]["op"].asString(), "getAudioMixingCurrentPosition");
  // The newest 500 entries start at this index, so it holds the first volume call, with argument
  // 0. The last one was made with i = 499 and carries 499 % 101 = 95.
  EXPECT_EQ(calls[kVelaLoopbackCallLogCalls - 500]["op"].asString(), "adjustAudioMixingVolume");
  EXPECT_EQ(calls[kVelaLoopbackCallLogCalls - 500]["args"][0].asInt(), 0);
  EXPECT_EQ(calls[kVelaLoopbackCallLogCalls - 1]["args"][0].asInt(), 499 % 101);
}

TEST_F(EngineTest, DeviceListsIdsAndVolumes) {
  Create();
  velartc::IAudioDeviceManager* audio = VelaGetAudioDeviceManager(engine_);
  velartc::IVideoDeviceManager* video = VelaGetVideoDeviceManager(engine_);
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(video, nullptr);
  // Pairs a device list with the setter that takes its ids, so the same checks run for speakers,
  // microphones and cameras.
  struct Kind {
    velartc::IDeviceCollection* list;
    std::function<int(const char*)> select;
  } kinds[] = {
      {audio->enumeratePlaybackDevices(),
       [&](const char* id) { return audio->setPlaybackDevice(id); }},
      {audio->enumerateRecordingDevices(),
       [&](const char* id) { return audio->setRecordingDevice(id); }},
      {video->enumerateVideoDevices(), [&](const char* id) { return video->setDevice(id); }},
  };
  for (Kind& kind : kinds) {
    ASSERT_NE(kind.list, nullptr);
    EXPECT_EQ(kind.list->getCount(), 2);
    char name[512];
    char id[512];
    // With two devices the valid indexes are 0 and 1; index 2 is refused below.
    EXPECT_EQ(kind.list->getDevice(1, name, id), 0);
    EXPECT_GT(std::strlen(name), 0u);
    // An id read from the list must be accepted as it stands by the matching setter.
    EXPECT_EQ(kind.select(id), 0) << id;
    EXPECT_EQ(kind.select("no-such-device"), -2);
    EXPECT_EQ(kind.list->getDevice(2, name, id), -2);
    kind.list->release();
  }
  EXPECT_EQ(video->setDevice(nullptr), -2);

  // Accepted volumes run from 0 to 255. A refused one leaves the stored value alone: 256 and -1
  // both read back the 0 set by the row before them, so the order of the rows matters.
  struct Case {
    int set;
    int result;
    int stored;
  } cases[] = {{37, 0, 37}, {255, 0, 255}, {0, 0, 0}, {256, -2, 0}, {-1, -2, 0}};
  for (const Case& c : cases) {
    for (bool playback : {true, false}) {
      // Outside the volume range, so a getter that answers 0 without writing its output is
      // noticed.
      int got = -100;
      EXPECT_EQ(
          playback ? audio->setPlaybackDeviceVolume(c.set) : audio->setRecordingDeviceVolume(c.set),
          c.result);
      audio->release();  // a fresh manager sees what the engine kept
      audio = VelaGetAudioDeviceManager(engine_);
      EXPECT_EQ(
          playback ? audio->getPlaybackDeviceVolume(&got) : audio->getRecordingDeviceVolume(&got),
          0);
      EXPECT_EQ(got, c.stored) << "set " << c.set;
    }
  }
  audio->release();
  video->release();
}

TEST_F(EngineTest, DevicesComeFromTheJsonFileWhenGiven) {
  testsupport::TempDir dir;
  // Set before Create, so the variable is in place when the engine starts.
  env_.env().Set("VELA_LB_DEVICES",
                 dir.WriteFile("devices.json",
                               R"({"speakers":[{"name":"Desk","id":"spk-desk"}],)"
                               R"("microphones":[],"cameras":[{"name":"Doc","id":"cam-doc"}]})"));
  Create();
  velartc::IAudioDeviceManager* audio = VelaGetAudioDeviceManager(engine_);
  velartc::IDeviceCollection* speakers = audio->enumeratePlaybackDevices();
  char name[512];
  char id[512];
  ASSERT_EQ(speakers->getCount(), 1);
  ASSERT_EQ(speakers->getDevice(0, name, id), 0);
  EXPECT_STREQ(name, "Desk");
  EXPECT_STREQ(id, "spk-desk");
  speakers->release();
  EXPECT_EQ(audio->setPlaybackDevice("spk-desk"), 0);
  // The file gives an empty list of microphones, so there is no id that could be selected.
  EXPECT_EQ(audio->setRecordingDevice("loopback-mic-0"), -2);
  audio->release();
}

TEST_F(EngineTest, NullManagerSwitch) {
  Create();
  // The failure is looked up by name at each request, not once at creation: the same engine gives
  // null now and a manager after the setting is cleared.
  VelaLoopback_SetFailure("audioDeviceManager", -1);
  VelaLoopback_SetFailure("videoDeviceManager", -1);
  EXPECT_EQ(VelaGetAudioDeviceManager(engine_), nullptr);
  EXPECT_EQ(VelaGetVideoDeviceManager(engine_), nullptr);
  VelaLoopback_SetFailure("audioDeviceManager", 0);
  VelaLoopback_SetFailure("videoDeviceManager", 0);
  velartc::IAudioDeviceManager* audio = VelaGetAudioDeviceManager(engine_);
  ASSERT_NE(audio, nullptr);
  audio->release();
}

TEST_F(EngineTest, InjectedEventsArriveInOrderOnTheEventThread) {
  Create();
  // The result only says that the event was accepted. The handler runs later on another thread,
  // which is why the test waits for idle before it looks anything up.
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnWarning", R"({"warn": 1})"), 0);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnUserJoined", R"({"uid": "t", "elapsed": 5})"), 0);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnLogReport",
                                     R"({"log_type": "Mirun", "log_content": "{}"})"),
            0);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnRemoteVideoStats",
                                     R"({"uid": "t", "e2eDelay": -3, "isScreen": true})"),
            0);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnStreamAdd",
                                     R"({"streamId": "s", "userId": "t", "profileCount": 2,)"
                                     R"( "profiles": [{"fps": 30}, {"width": 1280}]})"),
            0);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnStreamAdd",
                                     R"({"streamId": "s", "userId": "u", "profileCount": 3,)"
                                     R"( "profiles": [{"fps": 30}]})"),
            0);
  // Refused at once: a number where the uid must be text, then an unknown event name, then text
  // that does not parse.
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnUserJoined", R"({"uid": 7, "elapsed": 5})"), -2);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnNoSuchEvent", "{}"), -2);
  EXPECT_EQ(VelaLoopback_InjectEvent(engine_, "OnWarning", "not json"), -2);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine_, 2000), 0);
  SeenEvent warning;
  SeenEvent joined;
  SeenEvent report;
  ASSERT_TRUE(recorder_.Find("Warning", "", &warning));
  ASSERT_TRUE(recorder_.Find("UserJoined", "t", &joined));
  ASSERT_TRUE(recorder_.Find("LogReport", "Mirun|{}", &report));
  EXPECT_EQ(warning.value, 1);
  EXPECT_EQ(joined.value, 5);
  // The handler runs off the calling thread, and all three events arrive on one and the same
  // thread.
  EXPECT_NE(warning.thread, std::this_thread::get_id());
  EXPECT_EQ(warning.thread, joined.thread);
  EXPECT_EQ(joined.thread, report.thread);
  SeenEvent stats;
  ASSERT_TRUE(recorder_.Find("RemoteVideoStats", "t", &stats));
  EXPECT_EQ(stats.value, -3);  // e2eDelay is signed
  SeenEvent stream;
  ASSERT_TRUE(recorder_.Find("StreamAdd", "t", &stream));
  // The recorded value packs the number of profiles times 100 plus the frame rate of the last one:
  // 2 * 100 + 15 = 215 here, and 130 for the stream cut to one profile.
  EXPECT_EQ(stream.value, 2 * 100 + 15);  // two profiles; the second keeps the default fps
  // A count past the profiles given is cut to them.
  ASSERT_TRUE(recorder_.Find("StreamAdd", "u", &stream));
  EXPECT_EQ(stream.value, 1 * 100 + 30);
}

TEST_F(EngineTest, PreviewFramesAreLocalStampedAndStridePadded) {
  env_.env().Set("VELA_LB_SIZE", "320x180");
  env_.env().Set("VELA_LB_FPS", "30");
  env_.env().Set("VELA_LB_STRIDE_PAD", "32");
  Create();
  ASSERT_EQ(engine_->configureEngine("", "c", "me", "", 0, 1), 0);
  EXPECT_EQ(engine_->startPreview(), 0);
  EXPECT_FALSE(recorder_.WaitFrames(AtLeast(1), 150));  // video is not enabled yet
  EXPECT_EQ(engine_->enableVideo(), 0);
  ASSERT_TRUE(recorder_.WaitFrames(AtLeast(4), 3000));
  std::vector<SeenFrame> frames = recorder_.Frames("");
  ASSERT_GE(frames.size(), 4u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width, 320);
    EXPECT_EQ(frames[i].height, 180);
    // The padding of 32 is added to each plane's own width: 320 + 32 = 352 for Y and 160 + 32 =
    // 192 for the half-width U.
    EXPECT_EQ(frames[i].yStride, 352);
    EXPECT_EQ(frames[i].uStride, 192);
    if (i > 0) {
      // Numbers without a gap mean that no frame was lost or delivered twice; the times may be
      // equal but never go back.
      EXPECT_EQ(frames[i].sequence, frames[i - 1].sequence + 1);
      EXPECT_GE(frames[i].renderTimeMs, frames[i - 1].renderTimeMs);
    }
  }
  EXPECT_TRUE(recorder_.WaitEvents(Seen("LocalVideoStateChanged", "0", 1), 1000));
  EXPECT_TRUE(recorder_.WaitEvents(Seen("FirstLocalVideoFrame", "320x180"), 1000));
  EXPECT_EQ(engine_->stopPreview(), 0);
  EXPECT_TRUE(recorder_.WaitEvents(Seen("LocalVideoStateChanged", "0", 0), 1000));
}

TEST_F(EngineTest, PushedFrameIsDeliveredAsLocalWithItsPixels) {
  Create();
  const int w = 64;
  const int h = 32;
  // The rows are wider than the picture: 80 bytes for 64 pixels of Y and 40 for 32 of U and V,
  // with half as many rows of those. The delivered stride of 64 shows that this padding is taken
  // out on the way.
  std::vector<uint8_t> y(80 * h, 0);
  std::vector<uint8_t> u(40 * h / 2, 0x55);
  std::vector<uint8_t> v(40 * h / 2, 0xaa);
  // Marks the first 16 pixels with 100 to 115, so the byte at index 15 has to come back as 115.
  for (int i = 0; i < 16; ++i)
    y[i] = static_cast<uint8_t>(100 + i);
  velartc::VideoFrame frame = {0, w, h, 80, 40, 40, y.data(), u.data(), v.data(), 0, 1234};
  ASSERT_EQ(VelaLoopback_PushLocalFrame(engine_, &frame), 0);
  ASSERT_TRUE(recorder_.WaitFrames(AtLeast(1), 2000));
  std::vector<SeenFrame> frames = recorder_.Frames("");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, w);
  EXPECT_EQ(frames[0].yStride, w);  // delivered packed without a stride pad
  EXPECT_EQ(frames[0].renderTimeMs, 1234);
  EXPECT_EQ(frames[0].firstRow[15], 115);
  EXPECT_EQ(frames[0].u00, 0x55);
  EXPECT_EQ(frames[0].v00, 0xaa);
  frame.width = 63;
  EXPECT_EQ(VelaLoopback_PushLocalFrame(engine_, &frame), -2);
}

// A local observer that holds the frame thread inside the first frame until opened, so the
// frames pushed meanwhile queue up behind it; it notes each local frame's first Y byte.
class GateObserver : public velartc::IVideoFrameObserver {
 public:
  // Notes the frame before it waits, so a mark is visible while the thread is still held. Waiting
  // on the condition releases the mutex; otherwise WaitEntered, Open and marks would block for
  // good. Once open_ is true it stays so, and later frames pass straight through.
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty uid means a local frame. Frames of other users are held at the gate as well but
    // leave no mark.
    if (uid && *uid == '\0')
      marks_.push_back(frame->yBuffer[0]);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    return true;
  }
  bool IsFrameWanted(const char*, int) override { return true; }
  // Returns false if no frame came within the time. entered_ is never reset, so a frame that
  // arrived before this call counts too.
  bool WaitEntered(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Gives out a copy made under the lock, as the frame thread may still be adding marks.
  std::vector<int> marks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
  std::vector<int> marks_;
};

// The dropped-frame count of the monitor reports seen so far that carry one (-1: none).
std::vector<int> DroppedCounts(const std::vector<SeenEvent>& events) {
  std::vector<int> counts;
  for (const SeenEvent& e : events) {
    // The recorder writes a log report as its type, a bar and its content, so this prefix picks
    // the reports and also marks where the JSON starts.
    const std::string prefix = "live_webrtc_monitor_log|";
    if (e.name != "LogReport" || e.text.compare(0, prefix.size(), prefix) != 0)
      continue;
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(e.text.substr(prefix.size()));
    // A report that does not parse is left out of the list instead of being counted as -1.
    if (Json::parseFromStream(builder, in, &parsed, &errors))
      counts.push_back(parsed["localVideo"].get("droppedFrames", -1).asInt());
  }
  return counts;
}

TEST_F(EngineTest, BurstOfQueuedLocalFramesPublishesOnlyTheNewest) {
  VELA_SKIP_WITHOUT_SHM(1);
  env_.env().Set("VELA_LB_MONITOR_S", "1");
  Create();
  GateObserver gate;
  Recorder peerRecorder;
  velartc::IVelaRtcEngine* peer = nullptr;
  // However the test ends, the frame thread is let go and both engines end before the
  // observers do.
  struct AtExit {
    std::function<void()> run;
    // As a destructor this also runs when an ASSERT leaves the test early. atExit is declared
    // after gate and peerRecorder and is therefore destroyed before them, while both can still be
    // called.
    ~AtExit() { run(); }
  } atExit{[&] {
    // Has to come first: a frame thread still held at the gate could not finish while its engine
    // is being destroyed.
    gate.Open();
    if (peer)
      DestroyVelaRtcEngine(peer);
    DestroyVelaRtcEngine(engine_);
    engine_ = nullptr;
  }};
  // Takes the place of recorder_, which Create registered; recorder_ still receives the events.
  VelaRegisterVideoFrameObserver(engine_, &gate);
  peer = CreateVelaRtcEngine("app", &peerRecorder);
  ASSERT_NE(peer, nullptr);
  VelaRegisterVideoFrameObserver(peer, &peerRecorder);
  for (auto [engine, uid] : {std::make_pair(engine_, "a"), std::make_pair(peer, "b")}) {
    engine->configureEngine("", "burst", uid, "", 0, 1);
    engine->enableVideo();
    engine->enableLocalVideo(false);  // only the pushed frames
    ASSERT_EQ(engine->joinChannel(""), 0);
  }
  // The peer must know of "a" before the first push, so that frame 1 has someone to reach.
  ASSERT_TRUE(peerRecorder.WaitEvents(Seen("UserJoined", "a"), 5000));

  // One block holds all three planes of a 64 x 32 picture: 2048 bytes of Y, then 512 of U from
  // 2048 and 512 of V from 2560, 3072 in all.
  std::vector<uint8_t> planes(64 * 32 * 3 / 2, 128);
  velartc::VideoFrame frame = {
      0, 64, 32, 64, 32, 32, planes.data(), planes.data() + 2048, planes.data() + 2560, 0, 0};
  // Every push reuses the same buffer and changes its first byte. That the gate later sees 1 to 5,
  // although four of these were pushed while it was closed, shows that a push copies the pixels.
  auto push = [&](uint8_t mark) {
    planes[0] = mark;
    return VelaLoopback_PushLocalFrame(engine_, &frame);
  };
  ASSERT_EQ(push(1), 0);
  ASSERT_TRUE(gate.WaitEntered(5000));  // the frame thread is held inside frame 1
  for (uint8_t mark = 2; mark <= 5; ++mark)
    ASSERT_EQ(push(mark), 0);
  gate.Open();
  ASSERT_EQ(VelaLoopback_WaitIdle(engine_, 5000), 0);

  // Every frame is seen locally, in order; the room got frame 1 and then only frame 5.
  EXPECT_EQ(gate.marks(), (std::vector<int>{1, 2, 3, 4, 5}));
  auto hasMark = [](uint8_t mark) {
    return [mark](const std::vector<SeenFrame>& frames) {
      for (const SeenFrame& f : frames)
        if (f.uid == "a" && f.firstRow[0] == mark)
          return true;
      return false;
    };
  };
  // Waiting for the newest frame first means the loop below also sees any older frame that came
  // before it.
  ASSERT_TRUE(peerRecorder.WaitFrames(hasMark(5), 5000));
  for (const SeenFrame& f : peerRecorder.Frames("a"))
    EXPECT_TRUE(f.firstRow[0] == 1 || f.firstRow[0] == 5) << int(f.firstRow[0]);
  // The three frames passed over are counted as dropped in the statistics.
  EXPECT_TRUE(recorder_.WaitEvents(
      [](const std::vector<SeenEvent>& events) {
        std::vector<int> counts = DroppedCounts(events);
        // Five pushed less the two published, 1 and 5, leaves 3 dropped.
        return std::find(counts.begin(), counts.end(), 3) != counts.end();
      },
      8000));
  // A report may come before the burst with 0 or after it with 3. Anything between would be a
  // half-counted burst, and -1 a report without the count.
  for (int count : DroppedCounts(recorder_.Events()))
    EXPECT_TRUE(count == 0 || count == 3) << count;
}

TEST_F(EngineTest, FileVideoPlaysAY4mInALoop) {
  testsupport::TempDir dir;
  std::string y4m = "YUV4MPEG2 W32 H16 F30:1 Ip A1:1 C420jpeg\n";
  // Two flat pictures, told apart by their Y value. Each is 512 bytes of Y and 256 of U and V
  // together, as the 32 x 16 size in the header requires.
  for (int value : {10, 20}) {
    y4m += "FRAME\n";
    y4m += std::string(32 * 16, static_cast<char>(value));
    y4m += std::string(32 * 16 / 2, static_cast<char>(128));
  }
  env_.env().Set("VELA_LB_VIDEO", "file:" + dir.WriteFile("clip.y4m", y4m));
  env_.env().Set("VELA_LB_FPS", "30");
  Create();
  engine_->configureEngine("", "c", "me", "", 0, 1);
  engine_->enableVideo();
  engine_->startPreview();
  ASSERT_TRUE(recorder_.WaitFrames(AtLeast(5), 3000));
  std::vector<SeenFrame> frames = recorder_.Frames("");
  // More frames may have arrived, but the first five are enough: 10, 20, 10, 20, 10 passes the end
  // of the two-frame clip twice.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(frames[i].width, 32);
    EXPECT_EQ(frames[i].firstRow[0], i % 2 == 0 ? 10 : 20) << "frame " << i;
  }
}

TEST_F(EngineTest, UnreadableVideoFileReportsAFailedCamera) {
  env_.env().Set("VELA_LB_VIDEO", "file:/nonexistent/clip.y4m");
  Create();
  engine_->configureEngine("", "c", "me", "", 0, 1);
  engine_->enableVideo();
  engine_->startPreview();
  EXPECT_TRUE(recorder_.WaitEvents(Seen("LocalVideoStateChanged", "1", 3), 2000));
  EXPECT_FALSE(recorder_.WaitFrames(AtLeast(1), 100));
}

TEST_F(EngineTest, ChannelStateRules) {
  VELA_SKIP_WITHOUT_SHM(1);
  Create();
  // Each broken rule has its own code: -1 for a join or leave without a configured channel, -2 for
  // an empty channel name, -3 for joining while already in a room.
  EXPECT_EQ(engine_->joinChannel(""), -1);  // not configured
  EXPECT_EQ(engine_->leaveChannel(), -1);
  EXPECT_EQ(engine_->configureEngine("", "", "me", "", 0, 1), -2);
  ASSERT_EQ(engine_->configureEngine("tok", "rules", "me", "", 0, 1), 0);
  ASSERT_EQ(engine_->joinChannel(""), 0);
  EXPECT_EQ(engine_->joinChannel(""), -3);
  ASSERT_TRUE(recorder_.WaitEvents(Seen("ConnectionStateChanged", "1", 3), 2000));
  // With a timeout of 0 this does not wait, so the join event must have been recorded by the time
  // the connection state was.
  EXPECT_TRUE(recorder_.WaitEvents(Seen("JoinChannelSuccess", "rules/me"), 0));
  EXPECT_EQ(engine_->leaveChannel(), 0);
  EXPECT_TRUE(recorder_.WaitEvents(Seen("LeaveChannel"), 2000));
  EXPECT_TRUE(recorder_.WaitEvents(Seen("ConnectionStateChanged", "5", 1), 2000));
  EXPECT_EQ(engine_->joinChannel(""), 0);  // a second join after leaving
}

TEST_F(EngineTest, RoomTakesEightMembersAndEachUidOnce) {
  VELA_SKIP_WITHOUT_SHM(1);
  Create();
  // Held by pointer because the engines keep the address of their recorder; recorders stored in
  // the vector itself would move as it grows.
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<velartc::IVelaRtcEngine*> others;
  // Seven members, so that engine_ is the eighth and last one to fit.
  for (int i = 0; i < 7; ++i) {
    recorders.push_back(std::make_unique<Recorder>());
    others.push_back(CreateVelaRtcEngine("app", recorders.back().get()));
    others.back()->configureEngine("", "full", ("u" + std::to_string(i)).c_str(), "", 0, 1);
    ASSERT_EQ(others.back()->joinChannel(""), 0) << i;
  }
  engine_->configureEngine("", "full", "u0", "", 0, 1);
  EXPECT_EQ(engine_->joinChannel(""), -6);  // the uid is in the room already
  engine_->configureEngine("", "full", "eighth", "", 0, 1);
  EXPECT_EQ(engine_->joinChannel(""), 0);
  EXPECT_TRUE(recorder_.WaitEvents(
      [](const std::vector<SeenEvent>& events) {
        int joined = 0;
        for (const SeenEvent& e : events)
          joined += e.name == "UserJoined";
        // A newcomer is told of everyone already present, here u0 to u6.
        return joined == 7;
      },
      3000));
  Recorder ninthRecorder;
  velartc::IVelaRtcEngine* ninth = CreateVelaRtcEngine("app", &ninthRecorder);
  ninth->configureEngine("", "full", "ninth", "", 0, 1);
  // A full room is refused both ways, by the -4 returned and by an error event with value 4.
  EXPECT_EQ(ninth->joinChannel(""), -4);
  EXPECT_TRUE(ninthRecorder.WaitEvents(Seen("Error", "", 4), 2000));
  // All these engines end before their recorders go out of scope with the test.
  DestroyVelaRtcEngine(ninth);
  for (velartc::IVelaRtcEngine* e : others)
    DestroyVelaRtcEngine(e);
}

TEST_F(EngineTest, RemoteMuteStopsThatUsersFramesAndFlagsReachPeers) {
  VELA_SKIP_WITHOUT_SHM(1);
  env_.env().Set("VELA_LB_SIZE", "160x90");
  env_.env().Set("VELA_LB_FPS", "30");
  Create();
  Recorder peerRecorder;
  velartc::IVelaRtcEngine* peer = CreateVelaRtcEngine("app", &peerRecorder);
  ASSERT_NE(peer, nullptr);
  for (auto [engine, uid] : {std::make_pair(engine_, "a"), std::make_pair(peer, "b")}) {
    engine->configureEngine("", "mutes", uid, "", 0, 1);
    engine->enableVideo();
    ASSERT_EQ(engine->joinChannel(""), 0);
  }
  auto framesOf = [](const std::string& uid, size_t n) {
    return [uid, n](const std::vector<SeenFrame>& frames) {
      size_t count = 0;
      for (const SeenFrame& f : frames)
        count += f.uid == uid;
      return count >= n;
    };
  };
  ASSERT_TRUE(recorder_.WaitFrames(framesOf("b", 3), 3000));
  EXPECT_EQ(engine_->muteRemoteVideoStream("b", true), 0);
  // Frames already on their way when the mute came are delivered first.
  ASSERT_EQ(VelaLoopback_WaitIdle(engine_, 10000), 0);
  // The baseline is taken only after the engine is idle; a frame still in the queue would
  // otherwise look like one that got past the mute.
  const size_t muted = recorder_.Frames("b").size();
  // At 30 frames a second about nine frames would arrive in this time if the mute had no effect.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder_.Frames("b").size(), muted);
  EXPECT_EQ(engine_->muteRemoteVideoStream("b", false), 0);
  // The recorder keeps the earlier frames, so three new ones means the baseline plus 3.
  EXPECT_TRUE(recorder_.WaitFrames(framesOf("b", muted + 3), 3000));

  EXPECT_EQ(engine_->enableLocalVideo(false), 0);
  EXPECT_EQ(engine_->muteLocalVideoStream(true), 0);
  EXPECT_TRUE(peerRecorder.WaitEvents(Seen("UserEnableLocalVideo", "a", 0), 2000));
  EXPECT_TRUE(peerRecorder.WaitEvents(Seen("UserMuteVideo", "a", 1), 2000));
  EXPECT_TRUE(recorder_.WaitEvents(Seen("LocalVideoStateChanged", "0", 0), 2000));
  DestroyVelaRtcEngine(peer);
  EXPECT_TRUE(recorder_.WaitEvents(Seen("UserOffline", "b", 0), 2000));
}

// A handler that ends its engine from inside an event.
class DestroyingRecorder : public Recorder {
 public:
  // Filled in after creation, since the engine needs this object before it exists itself.
  velartc::IVelaRtcEngine* engine = nullptr;
  void OnWarning(int warn) override {
    Recorder::OnWarning(warn);
    // Only the first warning destroys the engine; the second, with value 2, is there to show that
    // nothing is delivered afterwards.
    if (warn == 1) {
      DestroyVelaRtcEngine(engine);
      Close();
      Mark("Destroyed");  // the last touch of this object from the engine's thread
    }
  }
};

TEST_F(EngineTest, DestroyFromTheEngineThreadStopsEverything) {
  // The fixture's own engine stays unused here, so TearDown has nothing to destroy.
  auto recorder = std::make_unique<DestroyingRecorder>();
  recorder->engine = CreateVelaRtcEngine("app", recorder.get());
  ASSERT_NE(recorder->engine, nullptr);
  velartc::IVelaRtcEngine* engine = recorder->engine;
  VelaLoopback_InjectEvent(engine, "OnWarning", R"({"warn": 1})");
  VelaLoopback_InjectEvent(engine, "OnWarning", R"({"warn": 2})");
  ASSERT_TRUE(recorder->WaitEvents(Seen("Destroyed"), 2000));
  // Leaves time for a stray event to arrive before the test checks that there was none.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(recorder->WaitEvents(Seen("Warning", "", 2), 0));
  EXPECT_EQ(recorder->late(), 0);
}

TEST_F(EngineTest, ObserverRegisteredAgainIsReplacedNotAdded) {
  Create();
  Recorder second;
  VelaRegisterVideoFrameObserver(engine_, &second);
  // Registering the same observer twice must still give it each frame once, and recorder_ from
  // Create must get none.
  VelaRegisterVideoFrameObserver(engine_, &second);
  std::vector<uint8_t> planes(64 * 32 * 3 / 2, 1);
  velartc::VideoFrame frame = {
      0, 64, 32, 64, 32, 32, planes.data(), planes.data() + 2048, planes.data() + 2560, 0, 0};
  ASSERT_EQ(VelaLoopback_PushLocalFrame(engine_, &frame), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(engine_, 2000), 0);
  EXPECT_EQ(second.Frames("").size(), 1u);
  EXPECT_EQ(recorder_.Frames("").size(), 0u);
}

TEST_F(EngineTest, VersionIsStable) {
  Create();
  int build = 0;
  const char* version = engine_->GetVersion(&build);
  ASSERT_NE(version, nullptr);
  // The build number is optional: a null pointer is accepted and the text stays the same.
  EXPECT_STREQ(version, engine_->GetVersion(nullptr));
}

}  // namespace
