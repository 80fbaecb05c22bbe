// The loopback engine: participants on one machine join a room in shared memory and
// exchange frames and state through it (see room_segment.h).
//
// Threads, all started at creation and ended by Shutdown:
//   event   FIFO delivery of every handler event (event_queue.h)
//   frame   local capture at the configured rate; delivers local frames (uid "") and the
//           remote frames the poll thread hands over to the video observer
//   poll    every 5 ms, and at once when the room signals a change, turns changes of the
//           room into events (joined, gone, flags) and takes new remote frames out of
//           their slots
//   audio   a 10 ms clock; publishes the local audio (microphone sine and mixing) to the
//           room, reads the other members' rings, hands recording, playback and mix to the
//           audio observer, and times volume indication, statistics and monitor reports
// Callers' operations only change state and post events; they never call back directly.
#pragma once

#include <json/json.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/os/process_watch.h"
#include "platform/velaengine/src/audio_mixer.h"
#include "platform/velaengine/src/call_log.h"
#include "platform/velaengine/src/device_state.h"
#include "platform/velaengine/src/event_injector.h"
#include "platform/velaengine/src/event_queue.h"
#include "platform/velaengine/src/frame_buffer_pool.h"
#include "platform/velaengine/src/loopback_effect.h"
#include "platform/velaengine/src/media_stats.h"
#include "platform/velaengine/src/room_segment.h"
#include "platform/velaengine/src/video_source.h"
#include "platform/velaengine/src/volume_meter.h"
#include "velartc/vela_engine.h"

namespace vela {

// What the environment asks of an engine (VELA_LB_*), read once at creation.
struct LoopbackSettings {
  std::string nameSpace = "default";
  std::string video = "pattern";
  int fps = 0;    // 0: the encoder configuration's
  int width = 0;  // 0: the encoder configuration's
  int height = 0;
  int stridePad = 0;
  int monitorSeconds = 10;  // between monitor-log reports
  DeviceLists devices;
  static LoopbackSettings FromEnvironment();
};

class LoopbackEngine final : public velartc::IVelaRtcEngine,
                             public std::enable_shared_from_this<LoopbackEngine> {
 public:
  LoopbackEngine(const std::string& appId,
                 velartc::IVelaRtcEngineEventHandler* handler,
                 int envMode,
                 LoopbackSettings settings);
  ~LoopbackEngine();

  void Start();
  // Ends every thread (joining, or detaching the calling one when it is the engine's own)
  // and leaves the room without events. Nothing is delivered once it returns.
  void Shutdown();

  void SetVideoObserver(velartc::IVideoFrameObserver* observer);
  void SetAudioObserver(velartc::IAudioFrameObserver* observer);
  std::shared_ptr<DeviceState> devices() { return devices_; }
  int Inject(const std::string& name, const std::string& json);
  int PushLocalFrame(const velartc::VideoFrame* frame);
  int WaitIdle(int timeoutMs);
  std::string CallLogText() { return callLog_.Text(); }

  // IVelaRtcEngine
  int configureEngine(const char* token,
                      const char* channel,
                      const char* uid,
                      const char* info,
                      int option1,
                      int option2) override;
  int joinChannel(const char* info) override;
  int leaveChannel() override;
  const char* GetVersion(int* build) override;
  int enableVideo() override;
  int disableVideo() override;
  int enableAudio() override;
  int disableAudio() override;
  int startPreview() override;
  int stopPreview() override;
  int startEchoTestWithInterval(int interval) override;
  int stopEchoTest() override;
  int enableAudioVolumeIndication(int interval, int smooth) override;
  int setChannelProfile(int profile) override;
  int setClientRole(int role) override;
  int renewToken(const char* token) override;
  int setVideoProfile(int profile, bool swapWidthAndHeight) override;
  int setVideoEncoderConfiguration(const velartc::VideoEncoderConfiguration& config,
                                   bool apply) override;
  int muteLocalAudioStream(bool mute) override;
  int muteAllRemoteAudioStreams(bool mute) override;
  int muteLocalVideoStream(bool mute) override;
  int muteAllRemoteVideoStreams(bool mute) override;
  int enableLocalAudio(bool enabled) override;
  int enableLocalVideo(bool enabled) override;
  int muteRemoteAudioStream(const char* uid, bool mute) override;
  int muteRemoteVideoStream(const char* uid, bool mute) override;
  int startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) override;
  int stopAudioMixing() override;
  int pauseAudioMixing() override;
  int resumeAudioMixing() override;
  int getAudioMixingDuration() override;
  int getAudioMixingCurrentPosition() override;
  int adjustAudioMixingVolume(int volume) override;
  int adjustAudioMixingPlayoutVolume(int volume) override;
  int adjustAudioMixingPublishVolume(int volume) override;
  int setAudioMixingPosition(int positionMs) override;
  int enableSendDualStream(bool enable) override;
  int enableRecvDualStream(bool enable) override;
  int setRemoteDefaultVideoStreamType(int streamType) override;
  int setRemoteVideoStreamType(const char* uid, int streamType) override;
  int setVideoLowStreamResolution(int width, int height, int frameRate, int bitrate) override;
  int setupLocalPublishFallbackOption(int option) override;
  int setupRemoteSubscribeFallbackOption(int option) override;
  int setRemoteUserPriority(const char* uid, int priority) override;
  velartc::IVelaEffect* getVelaEffect() override;

 private:
  // A remote member as this engine knows it.
  struct KnownMember {
    std::string uid;
    int index = 0;
    int32_t pid = 0;
    uint64_t pidStartTime = 0;
    uint32_t flags = 0;
    uint64_t frameCount = 0;
    bool firstFrameSeen = false;
    int width = 0;
    int height = 0;
    // Its process, held by pidfd once seen running with its recorded start time.
    std::shared_ptr<plat::ProcessWatch> process;
  };
  using KnownMembers = std::map<uint64_t, KnownMember>;  // by incarnation
  // The members in the room's table at one turn of the poll thread, by incarnation.
  using PresentMembers = std::map<uint64_t, const MemberSnapshot*>;
  // What the poll thread reads of the caller-set state at each turn.
  struct PollView {
    bool joined = false;
    bool videoOn = false;
    bool allVideoMuted = false;
    std::set<std::string> videoMuted;
    int64_t joinMs = 0;
    uint64_t joinGeneration = 0;
  };
  struct PendingFrame {
    std::string uid;
    uint64_t incarnation = 0;  // the sender's join
    SlotFrame frame;
  };
  // A remote member whose audio ring the audio thread reads.
  struct AudioMember {
    uint64_t incarnation = 0;
    int index = 0;
    std::string uid;
    bool operator==(const AudioMember& o) const {
      return incarnation == o.incarnation && index == o.index && uid == o.uid;
    }
  };
  // What the audio thread reads of the caller-set state at each tick.
  struct AudioView {
    bool joined = false;
    bool capturing = false;  // the microphone records
    bool silent = false;     // silence is published instead of the recording
    bool receiving = false;  // remote audio is heard
    std::set<std::string> remoteMuted;
    uint64_t joinGeneration = 0;
    uint64_t volumeGeneration = 0;
    int volumeInterval = 0;
    int smooth = 0;
    int64_t joinMs = 0;
    double frequency = 0;  // of the microphone's sine
  };
  using AudioSamples = std::array<int16_t, kAudioFrameSamples>;
  // A remote member's frame heard in this tick.
  struct HeardAudio {
    std::string uid;
    RingAudio audio;
  };
  // The audio of one tick, on the audio thread's stack.
  struct AudioTickFrames {
    AudioSamples recording{};
    AudioMixer::Frame mix;
    std::vector<HeardAudio> heard;
    std::array<int, kAudioFrameSamples> playbackSum{};  // remote frames and the mixing playout
    AudioSamples playback;
    AudioSamples mixed;  // recording and playback
  };
  // The audio thread's own state; reset at every join.
  struct AudioState {
    uint64_t joinGeneration = 0;
    uint64_t volumeGeneration = 0;
    bool firstLocalSent = false;
    std::map<uint64_t, uint64_t> readAt;  // ring positions by incarnation
    std::set<uint64_t> heard;             // members whose first frame was reported
    VolumeMeter meter;
    int64_t nextVolumeMs = 0;
    int64_t nextStatsMs = 0;
    int64_t nextMonitorMs = 0;
    std::string activeSpeaker;
    std::string lastStatsJson;
  };

  // Runs |body| unless a forced failure is set for |op|, and records the call.
  int Call(const char* op, Json::Value args, const std::function<int()>& body);
  void Post(EventCall call);
  uint32_t LocalFlagsLocked() const;
  // Changes one local switch; when it changed, peers see the new flags and the frame
  // thread re-checks whether the camera runs.
  int SetLocalFlag(bool* flag, bool value);
  void PublishFlags();
  void WakeFrameThread();
  int64_t MsSince(int64_t startMs) const;

  void FrameLoop();
  void PollLoop();
  void AudioLoop();
  // One 10 ms tick of the audio thread; the steps below are its parts, audio thread only.
  void AudioTick();
  AudioView ReadAudioView();
  void ResetAudioState(const AudioView& view);
  // The microphone and the mixing file into frames->recording; true while the file plays.
  bool MakeRecording(const AudioView& view, int64_t nowMs, AudioTickFrames* frames);
  void PublishRecording(bool silent, const AudioSamples& recording, int64_t renderTimeMs);
  // Reads one frame of each remote member; those heard go into frames->heard and the sum.
  void HearRemoteMembers(const AudioView& view,
                         const std::vector<AudioMember>& list,
                         int64_t nowMs,
                         AudioTickFrames* frames);
  void MixPlayback(const AudioView& view, AudioTickFrames* frames);
  // Recording, remote frames, playback and mix to the audio observer.
  void DeliverAudio(bool capturing, int64_t renderTimeMs, AudioTickFrames* frames);
  void ReportWhenDue(const AudioView& view, int64_t nowMs, const std::vector<AudioMember>& list);
  // The audio thread's timed reports: volume indication, statistics, monitor log.
  void ReportVolumes(int64_t nowMs, int interval, int smooth, const std::vector<AudioMember>& list);
  void ReportStats(int64_t nowMs, const std::vector<AudioMember>& list);
  void ReportMonitor(int64_t nowMs, const std::vector<AudioMember>& list);
  // Posts |call| only while the join |generation| lasts, so nothing timed follows a leave.
  void PostWhileJoined(uint64_t generation, EventCall call);
  StatsContext StatsContextLocked() const;
  std::vector<AudioMember> RemoteAudioMembers();
  static std::vector<std::string> UidsOf(const std::vector<AudioMember>& list);
  // One turn of the poll thread: the room's members and their frames to events and to the
  // frame and audio threads. The steps below are its parts, poll thread only.
  void PollRoom();
  PollView ReadPollView();
  // Copies the member table; false (and no remote members for the audio thread) outside a
  // room. A new join starts what the poll thread knows afresh.
  bool SnapshotRoom(const PollView& view, std::vector<MemberSnapshot>* members, int* self);
  // Whether this turn checks the members' processes (and when the next check falls due).
  bool LivenessCheckDue();
  // UserOffline for the known members that left or died; true when any went.
  bool ReportGoneMembers(const PresentMembers& present, bool checkLiveness);
  // Ends the delivery of a member's frames, then posts its UserOffline.
  void ReportOffline(uint64_t incarnation, const std::string& uid, int reason);
  void KeepRoomRecordLive();
  void ReportNewMembersAndFlags(const PresentMembers& present, int64_t joinMs);
  KnownMembers::iterator AddKnownMember(uint64_t incarnation,
                                        const MemberSnapshot& m,
                                        int64_t joinMs);
  void PublishRemoteAudioMembers();
  // Hands a member's newest frame, when there is one, to the frame thread.
  void TakeRemoteFrame(uint64_t incarnation, KnownMember* k, int64_t joinMs);
  void ReportRemoteFrameEvents(KnownMember* k, const SlotFrame& f, int64_t joinMs);
  void QueueRemoteFrame(PendingFrame* pending);
  // Whether a known member's process has ended (or is a zombie): one poll of its pidfd,
  // rather than a read of its /proc entry, once the watch is open. Poll thread only.
  static bool MemberGone(KnownMember* member);
  void ReportFlagChanges(const std::string& uid, uint32_t before, uint32_t after);
  void UpdateCapture(bool* active, int64_t* nextCaptureMs);
  void CaptureOne();
  // Publishes a local frame to the room when joined with video on and unmuted; true then.
  bool PublishLocal(int width,
                    int height,
                    int rotation,
                    int64_t renderTimeMs,
                    uint32_t sequence,
                    const uint8_t* packed);
  // A captured frame: to the room, then to the local observer.
  void DeliverLocal(int width,
                    int height,
                    int rotation,
                    int64_t renderTimeMs,
                    uint32_t sequence,
                    const uint8_t* packed);
  // Frames pushed through the test hook since the last turn: the newest to the room, every
  // one to the local observer.
  void DeliverPushed(std::vector<SlotFrame>* local);
  void DeliverVideo(const std::string& uid,
                    int width,
                    int height,
                    int rotation,
                    int64_t renderTimeMs,
                    const uint8_t* packed);

  const std::string appId_;
  velartc::IVelaRtcEngineEventHandler* const handler_;
  const int envMode_;
  const LoopbackSettings settings_;
  const int64_t createdMs_;  // steady clock
  std::shared_ptr<DeviceState> devices_;
  CallLog callLog_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<EventQueue> events_;

  // Caller-set state.
  mutable std::mutex mutex_;
  bool configured_ = false;
  std::string token_, channel_, uid_;
  bool joined_ = false;
  int64_t joinMs_ = 0;
  uint64_t joinGeneration_ = 0;  // counts joins, so a quick leave and rejoin starts afresh
  bool videoEnabled_ = false;
  bool audioEnabled_ = true;
  bool localVideoEnabled_ = true;
  bool localAudioEnabled_ = true;
  bool videoMuted_ = false;
  bool audioMuted_ = false;
  bool preview_ = false;
  bool allRemoteVideoMuted_ = false;
  bool allRemoteAudioMuted_ = false;
  std::set<std::string> remoteVideoMuted_;
  std::set<std::string> remoteAudioMuted_;
  std::map<std::string, int> remoteStreamType_;
  std::map<std::string, int> remotePriority_;
  velartc::VideoEncoderConfiguration encoder_;
  uint64_t encoderGeneration_ = 0;
  int channelProfile_ = 0;
  int clientRole_ = 1;
  int videoProfile_ = 0;
  bool videoProfileSwap_ = false;
  bool echoTest_ = false;
  int volumeIndicationInterval_ = 0;
  int volumeIndicationSmooth_ = 3;
  uint64_t volumeGeneration_ = 0;  // counts enableAudioVolumeIndication calls
  bool mixing_ = false;            // published as kAudioMixing
  bool sendDualStream_ = false;
  bool recvDualStream_ = false;
  int remoteDefaultStreamType_ = 0;
  velartc::VideoEncoderConfiguration lowStream_{320, 180, 15, 140, 0, 1};
  int publishFallback_ = 0;
  int subscribeFallback_ = 0;

  // The room and what this engine knows of it.
  std::mutex roomMutex_;
  RoomSegment room_;
  KnownMembers known_;               // poll thread only
  std::set<uint64_t> reportedDead_;  // poll thread only
  int64_t nextLivenessMs_ = 0;       // poll thread only
  uint64_t pollJoinGeneration_ = 0;  // poll thread only

  // The frame thread's inbox.
  std::mutex frameMutex_;
  std::condition_variable frameWake_;
  std::map<std::string, PendingFrame> pendingRemote_;
  std::vector<SlotFrame> pendingLocal_;  // pushed by the test hook, packed
  // The remote members (by incarnation) whose frames the frame thread may deliver, and the
  // one whose frame it is delivering (0: none). A member that goes is taken out, and its
  // UserOffline posted once no frame of it is being delivered, so none follows the event.
  std::mutex deliveryMutex_;
  std::condition_variable deliveryDone_;
  std::set<uint64_t> deliverable_;
  uint64_t delivering_ = 0;
  FrameBufferPool framePool_;  // buffers of pushed and remote frames, for reuse
  bool frameBusy_ = false;
  std::condition_variable pollWake_;
  std::mutex pollMutex_;
  std::condition_variable audioWake_;
  std::mutex audioMutex_;
  // The remote members, from the poll thread to the audio thread.
  std::mutex remoteListMutex_;
  std::vector<AudioMember> remoteList_;

  AudioMixer mixer_;
  MediaStats stats_;
  LoopbackEffect effect_{&callLog_};
  AudioState audio_;        // audio thread only
  uint64_t sinePhase_ = 0;  // audio thread only

  // Frame thread only.
  VideoSource source_;
  uint32_t captureSequence_ = 0;
  uint64_t captureGeneration_ = 0;
  bool firstLocalFrameSent_ = false;
  bool captureFailed_ = false;
  double capturePeriodMs_ = 1000.0 / 15;
  uint64_t captureCount_ = 0;
  int64_t captureStartMs_ = 0;
  std::vector<uint8_t> captureBuffer_;
  std::vector<uint8_t> paddedBuffer_;

  // Held while an observer runs, so an observer replaced or removed is never called
  // afterwards; recursive, so an observer may replace itself from its callback.
  std::recursive_mutex videoObserverMutex_;
  velartc::IVideoFrameObserver* videoObserver_ = nullptr;
  std::recursive_mutex audioObserverMutex_;
  velartc::IAudioFrameObserver* audioObserver_ = nullptr;

  std::thread frameThread_;
  std::thread pollThread_;
  std::thread audioThread_;
};

}  // namespace vela
