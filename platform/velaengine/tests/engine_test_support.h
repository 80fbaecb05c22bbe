// Shared pieces of the engine tests: a handler and a frame observer that record what
// arrives (and on which thread), a private room name space per test, the /dev/shm check,
// and vela-peer as a second process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/velaengine/tests/shm_skip.h"
#include "tests/support/temp_dir.h"
#include "velartc/vela_engine.h"

namespace velatest {

struct SeenEvent {
  std::string name;
  std::string text;  // uid or channel
  int value = 0;     // elapsed, reason, muted, state...
  std::thread::id thread;
};

struct SeenFrame {
  std::string uid;
  uint32_t sequence = 0;  // from the pattern's stamp
  int width = 0;
  int height = 0;
  int yStride = 0;
  int uStride = 0;
  int64_t renderTimeMs = 0;
  std::vector<uint8_t> firstRow;  // the Y plane's first 16 bytes
  uint8_t u00 = 0;
  uint8_t v00 = 0;
};

// Records events and frames. Once |closed| is set, any further call is counted as late.
class Recorder : public velartc::IVelaRtcEngineEventHandler, public velartc::IVideoFrameObserver {
 public:
  // Waits until |pred| holds over the events seen so far; false after timeoutMs.
  bool WaitEvents(const std::function<bool(const std::vector<SeenEvent>&)>& pred, int timeoutMs);
  bool WaitFrames(const std::function<bool(const std::vector<SeenFrame>&)>& pred, int timeoutMs);
  // The first event of that name and text (any text when empty); false when none.
  bool Find(const std::string& name, const std::string& text, SeenEvent* out);
  std::vector<SeenFrame> Frames(const std::string& uid);
  std::vector<SeenEvent> Events();
  void Close() { closed_ = true; }
  // Records a step of the test itself (never counted as late).
  void Mark(const char* name);
  int late() const { return late_; }

  void OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) override;
  void OnLeaveChannel(const velartc::RtcStats& stats) override;
  void OnWarning(int warn) override;
  void OnError(int err) override;
  void OnUserJoined(const char* uid, int elapsed) override;
  void OnUserOffline(const char* uid, int reason) override;
  void OnUserMuteAudio(const char* uid, bool muted) override;
  void OnUserMuteVideo(const char* uid, bool muted) override;
  void OnUserEnableLocalVideo(const char* uid, bool enabled) override;
  void OnConnectionStateChanged(int state, int reason) override;
  void OnLocalVideoStateChanged(int state, int error) override;
  void OnFirstLocalVideoFrame(int width, int height, int elapsed) override;
  void OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) override;
  void OnLogReport(const char* type, const char* content) override;
  void OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) override;
  // text: the user count; value: the duration.
  void OnRtcStats(const velartc::RtcStats& stats) override;
  void OnLocalAudioStats(const velartc::LocalAudioStats& stats) override;
  void OnLocalVideoStats(const velartc::LocalVideoStats& stats) override;
  void OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) override;
  // text: "uid=volume" per speaker, ";"-separated ("=volume" for the local one);
  // value: the total.
  void OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                               unsigned int count,
                               int total) override;
  void OnActiveSpeaker(const char* uid) override;
  void OnAudioMixingFinished() override;
  void OnRemoteAudioMixingBegin() override;
  void OnRemoteAudioMixingEnd() override;
  void OnFirstRemoteAudioFrame(const char* uid, int elapsed) override;
  void OnStreamAdd(const velartc::StreamInfo& stream) override;
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override;
  bool IsFrameWanted(const char*, int) override { return true; }

 private:
  void Add(const char* name, const char* text, int value);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenEvent> events_;
  std::vector<SeenFrame> frames_;
  std::atomic<bool> closed_{false};
  std::atomic<int> late_{0};
};

// The engine's call log (VelaLoopback_CallLog) as text.
std::string CallLogOf(velartc::IVelaRtcEngine* engine);
// How many calls of |op| the engine's call log holds.
size_t CallCountOf(velartc::IVelaRtcEngine* engine, const std::string& op);

// Writes a 16-bit PCM WAV of |ms| milliseconds: a sine at |rate| Hz over |channels|.
void WriteWav(const std::string& path, int rate, int channels, int ms);

// The rooms in /dev/shm of the current name space (VELA_LB_NS), of environment mode |mode|
// or, with -1, of any mode.
int RoomsInNamespace(int mode = -1);

// About 22 MB: one room at its largest.
constexpr unsigned long long kRoomBytes = 23ull << 20;

// A temporary HOME (the room records go to its runtime folder) and a room name space of
// this test alone.
// Rooms a killed peer leaves behind are removed at the end.
class EngineEnv {
 public:
  EngineEnv();
  ~EngineEnv();
  testsupport::ScopedEnv& env() { return env_; }

 private:
  std::string nameSpace_;
  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
};

// vela-peer started with the given arguments, its stdout in a file.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& args);
  ~Peer();
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the exit; the exit status, or -1 after timeoutMs.
  int Wait(int timeoutMs);
  void Kill();
  std::string Output() const;
  // Waits until the output holds |text|.
  bool WaitOutput(const std::string& text, int timeoutMs) const;

 private:
  testsupport::TempDir dir_;
  std::string outPath_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace velatest

// Skips the test when /dev/shm cannot hold |rooms| rooms.
#define VELA_SKIP_WITHOUT_SHM(rooms) VELA_SKIP_WITHOUT_SHM_BYTES((rooms)*velatest::kRoomBytes)
