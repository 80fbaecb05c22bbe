// Two real processes in one room: this test's engine and vela-peer.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/velaengine/tests/engine_test_support.h"
#include "velartc/vela_engine.h"
#include "velartc/vela_loopback.h"

namespace {

using velatest::Peer;
using velatest::Recorder;
using velatest::SeenEvent;
using velatest::SeenFrame;

// A wait condition: an event of that name and text (and value, when given) has arrived.
std::function<bool(const std::vector<SeenEvent>&)> Seen(const std::string& name,
                                                        const std::string& text,
                                                        int value = -1) {
  return [=](const std::vector<SeenEvent>& events) {
    for (const SeenEvent& e : events) {
      if (e.name == name && e.text == text && (value < 0 || e.value == value))
        return true;
    }
    return false;
  };
}

// The local engine of the test: joined to |channel| as |uid| with its camera on.
struct LocalEngine {
  Recorder recorder;
  velartc::IVelaRtcEngine* engine = nullptr;
  int joinResult = -100;

  LocalEngine(const char* channel, const char* uid) {
    engine = CreateVelaRtcEngine("test", &recorder);
    if (!engine)
      return;
    engine->configureEngine("token", channel, uid, "", 0, 1);
    VelaRegisterVideoFrameObserver(engine, &recorder);
    engine->enableVideo();
    joinResult = engine->joinChannel("");
  }
  ~LocalEngine() {
    if (engine)
      DestroyVelaRtcEngine(engine);
  }
};

std::vector<uint32_t> PeerFrameSequences(const std::string& output, const std::string& uid) {
  std::vector<uint32_t> seqs;
  const std::string prefix = "frame uid=" + uid + " seq=";
  for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1))
    seqs.push_back(
        static_cast<uint32_t>(std::strtoul(output.c_str() + at + prefix.size(), nullptr, 10)));
  return seqs;
}

TEST(VelaTwoProcesses, JoinSeeEachOtherExchangeFramesAndLeave) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  LocalEngine a("classC", "student");
  ASSERT_NE(a.engine, nullptr);
  ASSERT_EQ(a.joinResult, 0);
  Peer b({"--channel", "classC", "--uid", "teacher", "--script",
          "join;wait 2;mute-audio;wait 0.5;leave;wait 0.3"});
  ASSERT_TRUE(b.started());

  // A: join success with the configured channel and uid, off the caller's thread.
  SeenEvent join;
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("JoinChannelSuccess", "classC/student"), 5000));
  ASSERT_TRUE(a.recorder.Find("JoinChannelSuccess", "classC/student", &join));
  EXPECT_NE(join.thread, std::this_thread::get_id());

  // UserJoined both ways; frames of the teacher with rising sequence numbers here.
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("UserJoined", "teacher"), 5000));
  ASSERT_TRUE(a.recorder.WaitFrames(
      [](const std::vector<SeenFrame>& frames) {
        int n = 0;
        for (const SeenFrame& f : frames)
          n += f.uid == "teacher";
        return n >= 5;
      },
      5000));
  std::vector<SeenFrame> fromTeacher = a.recorder.Frames("teacher");
  for (size_t i = 1; i < fromTeacher.size(); ++i)
    EXPECT_GT(fromTeacher[i].sequence, fromTeacher[i - 1].sequence);
  EXPECT_EQ(fromTeacher[0].width, 640);
  EXPECT_EQ(fromTeacher[0].height, 360);

  // The teacher mutes its audio, then leaves: reason 0.
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("UserOffline", "teacher", 0), 8000));
  EXPECT_TRUE(a.recorder.WaitEvents(Seen("UserMuteAudio", "teacher", 1), 0));
  ASSERT_EQ(b.Wait(5000), 0) << b.Output();

  // B saw A join and A's frames, in rising order.
  const std::string out = b.Output();
  EXPECT_NE(out.find("OnUserJoined uid=student"), std::string::npos) << out;
  std::vector<uint32_t> seqs = PeerFrameSequences(out, "student");
  ASSERT_GE(seqs.size(), 5u) << out;
  for (size_t i = 1; i < seqs.size(); ++i)
    EXPECT_GT(seqs[i], seqs[i - 1]);
}

TEST(VelaTwoProcesses, KilledPeerGoesOfflineWithReasonOneWithinTwoSeconds) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  LocalEngine a("classK", "student");
  ASSERT_EQ(a.joinResult, 0);
  Peer b({"--channel", "classK", "--uid", "teacher", "--script", "join;wait 60"});
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("UserJoined", "teacher"), 5000));
  b.Kill();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("UserOffline", "teacher", 1), 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
  EXPECT_FALSE(a.recorder.WaitEvents(Seen("UserOffline", "teacher", 0), 0));
}

TEST(VelaTwoProcesses, AStoppedMemberKeepsItsPlaceAndGoesOnWhenContinued) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  LocalEngine a("classP", "student");
  ASSERT_EQ(a.joinResult, 0);
  // Waits until |n| frames of member |uid| have reached the test's engine.
  auto framesOf = [&a](const std::string& uid, size_t n) {
    return a.recorder.WaitFrames(
        [&uid, n](const std::vector<SeenFrame>& frames) {
          size_t seen = 0;
          for (const SeenFrame& f : frames)
            seen += f.uid == uid;
          return seen >= n;
        },
        5000);
  };
  Peer b({"--channel", "classP", "--uid", "teacher", "--script", "join;wait 60"});
  ASSERT_TRUE(framesOf("teacher", 3));
  ASSERT_TRUE(b.WaitOutput("OnUserJoined uid=student", 5000)) << b.Output();

  // Stopped (a debugger, a swap storm): it still lives, so it stays a member, and a
  // newcomer meanwhile gets a place of its own.
  ASSERT_EQ(kill(b.pid(), SIGSTOP), 0);
  Peer c({"--channel", "classP", "--uid", "assistant", "--script", "join;wait 60"});
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("UserJoined", "assistant"), 5000));
  // Ten of the newcomer's frames span several of the members' process checks.
  ASSERT_TRUE(framesOf("assistant", 10));
  const size_t teacherFrames = a.recorder.Frames("teacher").size();

  // Going on, its frames reach the others again and it sees the newcomer.
  ASSERT_EQ(kill(b.pid(), SIGCONT), 0);
  EXPECT_TRUE(framesOf("teacher", teacherFrames + 3));
  EXPECT_TRUE(b.WaitOutput("OnUserJoined uid=assistant", 5000)) << b.Output();
  EXPECT_TRUE(c.WaitOutput("frame uid=teacher", 5000)) << c.Output();
  EXPECT_FALSE(a.recorder.WaitEvents(Seen("UserOffline", "teacher"), 0));
  EXPECT_EQ(c.Output().find("OnUserOffline uid=teacher"), std::string::npos) << c.Output();
}

TEST(VelaTwoProcesses, DestroyWhileFramesFlowDeliversNothingAfterwards) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  env.env().Set("VELA_LB_FPS", "30");
  Peer b({"--channel", "classD", "--uid", "teacher", "--script", "join;wait 60"});
  auto recorder = std::make_unique<Recorder>();
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("test", recorder.get());
  ASSERT_NE(engine, nullptr);
  engine->configureEngine("", "classD", "student", "", 0, 1);
  VelaRegisterVideoFrameObserver(engine, recorder.get());
  engine->enableVideo();
  ASSERT_EQ(engine->joinChannel(""), 0);
  ASSERT_TRUE(recorder->WaitFrames(
      [](const std::vector<SeenFrame>& frames) {
        int remote = 0;
        int local = 0;
        for (const SeenFrame& f : frames) {
          remote += f.uid == "teacher";
          local += f.uid.empty();
        }
        return remote >= 3 && local >= 3;
      },
      5000));
  DestroyVelaRtcEngine(engine);
  recorder->Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder->late(), 0);
  recorder.reset();  // a call into it from here on would be a use after free (ASan)
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The volume of |uid| in a volume-indication text ("=17;teacher=16;helper=0"), -1 if absent.
int VolumeOf(const std::string& text, const std::string& uid) {
  const std::string key = uid + "=";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos)
      end = text.size();
    if (text.compare(at, key.size(), key) == 0)
      return std::atoi(text.c_str() + at + key.size());
    at = end + 1;
  }
  return -1;
}

int CountEvents(Recorder& recorder, const std::string& name) {
  int n = 0;
  for (const SeenEvent& e : recorder.Events())
    n += e.name == name;
  return n;
}

TEST(VelaTwoProcesses, VolumeIndicationTellsMutedFromSpeakingAndFindsTheActiveSpeaker) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  LocalEngine a("classV", "student");
  ASSERT_EQ(a.joinResult, 0);
  ASSERT_EQ(a.engine->enableAudioVolumeIndication(200, 3), 0);
  Peer speaking({"--channel", "classV", "--uid", "teacher", "--script",
                 "join;volume-indication 200;wait 4;leave"});
  Peer muted({"--channel", "classV", "--uid", "helper", "--script", "mute-audio;join;wait 6"});
  ASSERT_TRUE(speaking.started());
  ASSERT_TRUE(muted.started());

  // An indication with every member: the local one (""), the speaking and the muted peer.
  ASSERT_TRUE(a.recorder.WaitEvents(
      [](const std::vector<SeenEvent>& events) {
        for (const SeenEvent& e : events) {
          if (e.name == "AudioVolumeIndication" && VolumeOf(e.text, "teacher") > 0 &&
              VolumeOf(e.text, "helper") == 0 && VolumeOf(e.text, "") > 0 && e.value > 0)
            return true;
        }
        return false;
      },
      8000));
  for (const SeenEvent& e : a.recorder.Events()) {
    if (e.name == "AudioVolumeIndication") {
      EXPECT_LE(VolumeOf(e.text, "helper"), 0) << e.text;
    }
  }
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("ActiveSpeaker", "teacher"), 2000));
  EXPECT_FALSE(a.recorder.Find("ActiveSpeaker", "helper", nullptr));

  // Interval 0: no more indications.
  ASSERT_EQ(a.engine->enableAudioVolumeIndication(0, 3), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(a.engine, 2000), 0);
  const int before = CountEvents(a.recorder, "AudioVolumeIndication");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(CountEvents(a.recorder, "AudioVolumeIndication"), before);

  // The peer's own indications hear the student.
  ASSERT_EQ(speaking.Wait(10000), 0) << speaking.Output();
  const std::string out = speaking.Output();
  bool heard = false;
  for (size_t at = out.find("volume[student]="); at != std::string::npos;
       at = out.find("volume[student]=", at + 1))
    heard = heard || std::atoi(out.c_str() + at + 16) > 0;
  EXPECT_TRUE(heard) << out;
}

TEST(VelaTwoProcesses, PeerMixingAFileIsSeenToBeginAndEnd) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  testsupport::TempDir dir;
  const std::string wav = dir.Path("jingle.wav");
  velatest::WriteWav(wav, 48000, 1, 1500);
  LocalEngine a("classM", "student");
  ASSERT_EQ(a.joinResult, 0);
  Peer b({"--channel", "classM", "--uid", "teacher", "--script",
          "join;wait 0.5;mix " + wav + ";wait 2.5;leave"});
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("RemoteAudioMixingEnd", ""), 10000)) << b.Output();
  int begin = -1;
  int end = -1;
  std::vector<SeenEvent> events = a.recorder.Events();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == "RemoteAudioMixingBegin" && begin < 0)
      begin = static_cast<int>(i);
    if (events[i].name == "RemoteAudioMixingEnd" && end < 0)
      end = static_cast<int>(i);
  }
  ASSERT_GE(begin, 0);
  EXPECT_LT(begin, end);
  ASSERT_EQ(b.Wait(8000), 0) << b.Output();
  const std::string out = b.Output();
  EXPECT_NE(out.find("step mix -> 0"), std::string::npos) << out;
  EXPECT_NE(out.find("OnAudioMixingFinished"), std::string::npos) << out;
}

TEST(VelaTwoProcesses, StatisticsEveryTwoSecondsWhileJoinedAndTheFinalOnesWithLeave) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::EngineEnv env;
  // The teacher is in the room (until the test ends) before the student joins, so every
  // round counts two users; the student stays 7 s from its join.
  Peer b({"--channel", "classS", "--uid", "teacher", "--script", "join;wait 60"});
  ASSERT_TRUE(b.WaitOutput("step join -> 0", 20000)) << b.Output();
  LocalEngine a("classS", "student");
  ASSERT_EQ(a.joinResult, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.recorder.WaitEvents(Seen("UserJoined", "teacher"), 5000));
  std::this_thread::sleep_until(start + std::chrono::seconds(7));
  ASSERT_EQ(a.engine->leaveChannel(), 0);
  ASSERT_EQ(VelaLoopback_WaitIdle(a.engine, 2000), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(VelaLoopback_WaitIdle(a.engine, 2000), 0);

  std::vector<SeenEvent> events = a.recorder.Events();
  int rtc = 0;
  bool left = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const SeenEvent& e = events[i];
    if (e.name == "LeaveChannel") {
      left = true;
      EXPECT_GE(e.value, 6);   // the final statistics: seconds in the channel
      EXPECT_NE(e.text, "0");  // and bytes sent
    }
    if (e.name == "RemoteAudioStats" || e.name == "RemoteVideoStats") {
      EXPECT_EQ(e.text, "teacher");
      EXPECT_GE(e.value, 0);  // e2eDelay
    }
    if (e.name != "RtcStats")
      continue;
    EXPECT_FALSE(left) << "statistics after the leave";
    rtc++;
    EXPECT_EQ(e.text, "2");  // two users
    // Each round carries the local and the per-member statistics.
    std::vector<std::string> round;
    for (size_t j = i + 1; j < events.size() && j <= i + 4; ++j)
      round.push_back(events[j].name);
    EXPECT_EQ(round, (std::vector<std::string>{"LocalAudioStats", "LocalVideoStats",
                                               "RemoteAudioStats", "RemoteVideoStats"}));
  }
  EXPECT_TRUE(left);
  EXPECT_GE(rtc, 2);
  EXPECT_LE(rtc, 4);
}

}  // namespace

// Holds the frame thread in its first local frame until released, and counts the frames
// of |remote| delivered once the test has seen that member go offline.
class HoldingRecorder : public Recorder {
 public:
  explicit HoldingRecorder(std::string remote) : remote_(std::move(remote)) {}
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override {
    const std::string who = uid ? uid : "";
    if (offlineSeen_ && who == remote_)
      afterOffline_++;
    std::unique_lock<std::mutex> lock(holdMutex_);
    if (who.empty() && !held_) {
      held_ = true;
      holdChanged_.notify_all();
      holdChanged_.wait(lock, [this] { return released_; });
    }
    lock.unlock();
    return Recorder::OnVideoFrame(uid, frame);
  }
  bool WaitHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(holdMutex_);
    return holdChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return held_; });
  }
  // Counts from here on, then lets the frame thread go.
  void ReleaseAfterOffline() {
    offlineSeen_ = true;
    std::lock_guard<std::mutex> lock(holdMutex_);
    released_ = true;
    holdChanged_.notify_all();
  }
  int afterOffline() const { return afterOffline_; }

 private:
  const std::string remote_;
  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  bool held_ = false;
  bool released_ = false;
  std::atomic<bool> offlineSeen_{false};
  std::atomic<int> afterOffline_{0};
};

// A frame of a member that the poll thread read but the frame thread had not delivered yet
// when the member left (or its process died) is never delivered after its UserOffline: a
// page drops the member's picture at that event and would otherwise draw it again.
TEST(VelaTwoProcesses, NoFrameOfAMemberArrivesAfterItsUserOffline) {
  VELA_SKIP_WITHOUT_SHM(1);
  struct Case {
    const char* how;
    int reason;
  };
  for (const Case& c : {Case{"leaves", 0}, Case{"is killed", 1}}) {
    SCOPED_TRACE(c.how);
    velatest::EngineEnv env;
    HoldingRecorder student("teacher");
    velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("test", &student);
    ASSERT_NE(engine, nullptr);
    // Whatever fails, the frame thread is let go and the engine ends before the recorder.
    struct Ending {
      HoldingRecorder& student;
      velartc::IVelaRtcEngine* engine;
      ~Ending() {
        student.ReleaseAfterOffline();
        DestroyVelaRtcEngine(engine);
      }
    } ending{student, engine};
    engine->configureEngine("", "classH", "student", "", 0, 1);
    VelaRegisterVideoFrameObserver(engine, &student);
    engine->enableVideo();
    ASSERT_EQ(engine->joinChannel(""), 0);
    // The frame thread now sits in the student's first camera frame.
    ASSERT_TRUE(student.WaitHeld(5000));

    std::unique_ptr<LocalEngine> inProcess;
    std::unique_ptr<Peer> peer;
    if (c.reason == 0) {
      inProcess = std::make_unique<LocalEngine>("classH", "teacher");
      ASSERT_EQ(inProcess->joinResult, 0);
    } else {
      peer = std::make_unique<Peer>(std::vector<std::string>{
          "--channel", "classH", "--uid", "teacher", "--script", "join;wait 60"});
      ASSERT_TRUE(peer->started());
    }
    // Read by the poll thread, so waiting for the held frame thread.
    ASSERT_TRUE(student.WaitEvents(Seen("FirstRemoteVideoFrame", "teacher"), 5000));
    if (inProcess)
      ASSERT_EQ(inProcess->engine->leaveChannel(), 0);
    else
      peer->Kill();
    ASSERT_TRUE(student.WaitEvents(Seen("UserOffline", "teacher", c.reason), 5000));

    student.ReleaseAfterOffline();
    ASSERT_EQ(VelaLoopback_WaitIdle(engine, 5000), 0);
    EXPECT_EQ(student.afterOffline(), 0);
  }
}
