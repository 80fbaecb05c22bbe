// The loopback engine's audio thread: every 10 ms it makes the local recording (the
// microphone's sine and the mixing file), publishes it to the room, reads one frame from
// each other member's ring, hands recording, remote frames, their mix and the whole mix to
// the audio observer, and times volume indication, statistics and monitor reports.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;

constexpr int kStatsPeriodMs = 2000;
constexpr int kSineAmplitude = 3000;
// 960 bytes: 480 mono samples of two bytes, 10 ms at 48 kHz.
constexpr size_t kFrameBytes = kAudioFrameSamples * sizeof(int16_t);

// Clips instead of wrapping: 30000 + 10000 becomes 32767, where a plain cast would give -25536.
int16_t Saturate(int value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// The frame only points at |samples|, so they must outlive it, and what an observer writes lands
// in that buffer.
velartc::AudioFrame MakeFrame(int16_t* samples, int64_t renderTimeMs) {
  velartc::AudioFrame frame = {};
  frame.type = 0;
  frame.samples = kAudioFrameSamples;
  frame.bytesPerSample = 2;
  frame.channels = 1;
  frame.samplesPerSec = kAudioRate;
  frame.buffer = samples;
  frame.renderTimeMs = renderTimeMs;
  return frame;
}

}  // namespace

std::vector<LoopbackEngine::AudioMember> LoopbackEngine::RemoteAudioMembers() {
  std::lock_guard<std::mutex> lock(remoteListMutex_);
  return remoteList_;
}

std::vector<std::string> LoopbackEngine::UidsOf(const std::vector<AudioMember>& list) {
  std::vector<std::string> uids;
  for (const AudioMember& m : list)
    uids.push_back(m.uid);
  return uids;
}

// The caller holds mutex_. A nonzero frame rate in the settings takes precedence over the
// encoder's.
StatsContext LoopbackEngine::StatsContextLocked() const {
  StatsContext c;
  c.channel = channel_;
  c.uid = uid_;
  c.targetKBitrate = encoder_.bitrate;
  c.targetFrameRate = settings_.fps ? settings_.fps : encoder_.frameRate;
  c.remoteStreamType = remoteStreamType_;
  return c;
}

// The audio thread works on a snapshot that may be out of date by now. The generation also stops a
// report from an earlier call after a quick leave and rejoin, when joined_ alone would be true
// again.
void LoopbackEngine::PostWhileJoined(uint64_t generation, EventCall call) {
  // Under the mutex a leave waits for the post, and posts its own events after it.
  std::lock_guard<std::mutex> lock(mutex_);
  if (joined_ && joinGeneration_ == generation)
    Post(std::move(call));
}

void LoopbackEngine::AudioLoop() {
  auto next = std::chrono::steady_clock::now();
  while (!stopping_) {
    // Counted from the last deadline, not from now, so the time a tick takes does not add up to
    // drift.
    next += std::chrono::milliseconds(10);
    {
      std::unique_lock<std::mutex> lock(audioMutex_);
      // The predicate ignores spurious wakeups and ends the wait early on a stop.
      audioWake_.wait_until(lock, next, [this] { return stopping_.load(); });
    }
    if (stopping_)
      break;
    // Far behind (a slow observer): go on from now rather than catch up in a burst.
    const auto now = std::chrono::steady_clock::now();
    // A delay of 40 ms is made up by ticks that run without waiting; one of 150 ms is dropped.
    if (now - next > std::chrono::milliseconds(100))
      next = now;
    AudioTick();
  }
}

void LoopbackEngine::AudioTick() {
  const AudioView view = ReadAudioView();
  const int64_t nowMs = SteadyMs();
  const int64_t renderTimeMs = nowMs - createdMs_;
  // Also catches a leave and rejoin between two ticks, which shows only in the generation.
  if (!view.joined || view.joinGeneration != audio_.joinGeneration)
    ResetAudioState(view);
  AudioTickFrames frames;
  const bool mixing = MakeRecording(view, nowMs, &frames);
  if (!view.joined)
    return;  // the mixing file plays on; nothing is recorded or heard outside a channel
  // Published before the observer is called, so its changes to the samples do not reach the room.
  PublishRecording(view.silent, frames.recording, renderTimeMs);

  // One frame of each remote member, and their mix with the local mixing playout.
  const std::vector<AudioMember> list = RemoteAudioMembers();
  if (mixing) {
    for (int i = 0; i < kAudioFrameSamples; ++i)
      frames.playbackSum[i] = frames.mix.playout[i];
  }
  HearRemoteMembers(view, list, nowMs, &frames);
  MixPlayback(view, &frames);
  DeliverAudio(view.capturing, renderTimeMs, &frames);
  ReportWhenDue(view, nowMs, list);
}

// Copies what one tick needs under a single lock, so the tick sees one consistent state and does
// not hold mutex_ while it mixes or calls the observer.
LoopbackEngine::AudioView LoopbackEngine::ReadAudioView() {
  AudioView view;
  std::lock_guard<std::mutex> lock(mutex_);
  view.joined = joined_;
  view.capturing = joined_ && audioEnabled_ && localAudioEnabled_;
  // Muting silences what is published but does not stop capturing, so the observer still gets the
  // real recording.
  view.silent = audioMuted_ || !audioEnabled_ || !localAudioEnabled_;
  view.receiving = audioEnabled_ && !allRemoteAudioMuted_;
  view.remoteMuted = remoteAudioMuted_;
  view.joinGeneration = joinGeneration_;
  view.volumeGeneration = volumeGeneration_;
  view.volumeInterval = volumeIndicationInterval_;
  view.smooth = volumeIndicationSmooth_;
  view.joinMs = joinMs_;
  // A hash of 1234, for example, gives 300 + 234 = 534 Hz.
  view.frequency = 300.0 + UidHash(uid_) % 500;
  return view;
}

// Forgets read positions, volume levels and which first frames were reported, so a new call
// reports them again. The first statistics fall due 2000 ms after the join.
void LoopbackEngine::ResetAudioState(const AudioView& view) {
  audio_ = AudioState();
  audio_.joinGeneration = view.joined ? view.joinGeneration : 0;
  audio_.nextStatsMs = view.joinMs + kStatsPeriodMs;
  audio_.nextMonitorMs = view.joinMs + settings_.monitorSeconds * 1000;
}

bool LoopbackEngine::MakeRecording(const AudioView& view, int64_t nowMs, AudioTickFrames* frames) {
  // The microphone (a quiet sine whose pitch tells the users apart), and the mixing file on
  // top of it or instead of it.
  AudioSamples& recording = frames->recording;
  if (view.capturing) {
    // sinePhase_ runs on from frame to frame, and a reset leaves it alone, so the tone has no jump
    // at frame borders.
    for (int i = 0; i < kAudioFrameSamples; ++i, ++sinePhase_)
      recording[i] = static_cast<int16_t>(
          kSineAmplitude *
          std::sin(2 * M_PI * view.frequency * static_cast<double>(sinePhase_) / kAudioRate));
  } else {
    // Once capturing resumes, the first local frame is reported again.
    audio_.firstLocalSent = false;
  }
  const AudioMixer::Frame& mix = frames->mix;
  bool mixFinished = false;
  const bool mixing = mixer_.Next(&frames->mix, &mixFinished);
  if (mixing) {
    for (int i = 0; i < kAudioFrameSamples; ++i)
      recording[i] = Saturate((mix.replace ? 0 : recording[i]) + mix.publish[i]);
  }
  // Posted without the joined check, since the file also plays and ends outside a channel.
  if (mixFinished)
    Post([](H* h) { h->OnAudioMixingFinished(); });
  // Asked after Next, so the tick that ends the file already sees false, while a paused file still
  // counts as playing.
  SetLocalFlag(&mixing_, mixer_.playing());
  if (view.capturing && !audio_.firstLocalSent) {
    audio_.firstLocalSent = true;
    const int elapsed = static_cast<int>(nowMs - view.joinMs);
    Post([elapsed](H* h) { h->OnFirstLocalAudioFrame(elapsed); });
  }
  return mixing;
}

void LoopbackEngine::PublishRecording(bool silent,
                                      const AudioSamples& recording,
                                      int64_t renderTimeMs) {
  // Published: the recording, or silence while muted, disabled or locally off.
  {
    static const AudioSamples kSilence{};
    std::lock_guard<std::mutex> lock(roomMutex_);
    room_.PublishAudio(silent ? kSilence.data() : recording.data(), MonotonicUs(), renderTimeMs);
  }
  // Silent frames go to the room but are not counted as sent audio.
  if (!silent)
    stats_.AddSentAudio(kFrameBytes);
}

void LoopbackEngine::HearRemoteMembers(const AudioView& view,
                                       const std::vector<AudioMember>& list,
                                       int64_t nowMs,
                                       AudioTickFrames* frames) {
  std::set<uint64_t> present;
  for (const AudioMember& m : list) {
    present.insert(m.incarnation);
    // emplace keeps the position of a known member; only a new incarnation starts from the newest
    // audio.
    uint64_t& at = audio_.readAt.emplace(m.incarnation, kAudioReadFromNewest).first->second;
    HeardAudio h;
    bool got;
    {
      std::lock_guard<std::mutex> lock(roomMutex_);
      got = room_.ReadAudio(m.index, &at, &h.audio);
    }
    // Checked after the read, so the ring is read for muted members too, but their audio reaches
    // neither statistics, meter, mix nor observer.
    if (!got || !view.receiving || view.remoteMuted.count(m.uid))
      continue;
    // True only for the first frame that gets this far, so for a muted member the event waits
    // until the mute ends.
    if (audio_.heard.insert(m.incarnation).second) {
      const std::string uid = m.uid;
      const int elapsed = static_cast<int>(nowMs - view.joinMs);
      Post([uid, elapsed](H* h) { h->OnFirstRemoteAudioFrame(uid.c_str(), elapsed); });
    }
    // The delay is in milliseconds: 23500 microseconds count as 23.
    stats_.AddReceivedAudio(m.uid, kFrameBytes, (MonotonicUs() - h.audio.captureUs) / 1000);
    for (int i = 0; i < kAudioFrameSamples; ++i)
      frames->playbackSum[i] += h.audio.samples[i];
    if (view.volumeInterval > 0)
      audio_.meter.Add(m.uid, h.audio.samples, kAudioFrameSamples);
    h.uid = m.uid;
    frames->heard.push_back(std::move(h));
  }
  // Drops the positions of members no longer listed; erase returns the next iterator, which keeps
  // the loop valid.
  for (auto it = audio_.readAt.begin(); it != audio_.readAt.end();)
    it = present.count(it->first) ? std::next(it) : audio_.readAt.erase(it);
}

// Both outputs are clipped from the same unclipped sum. With a sum of 40000 and a recording of
// -10000, playback is 32767 and the mix 30000; adding to the clipped playback would give 22767.
void LoopbackEngine::MixPlayback(const AudioView& view, AudioTickFrames* frames) {
  const AudioSamples& recording = frames->recording;
  for (int i = 0; i < kAudioFrameSamples; ++i) {
    frames->playback[i] = Saturate(frames->playbackSum[i]);
    frames->mixed[i] = Saturate(frames->playbackSum[i] + recording[i]);
  }
  if (view.volumeInterval > 0) {
    // The empty uid stands for the local user, metered from the recording even while muted. The
    // total is taken from the playback alone.
    audio_.meter.Add(std::string(), recording.data(), kAudioFrameSamples);
    audio_.meter.AddTotal(frames->playback.data(), kAudioFrameSamples);
  }
}

void LoopbackEngine::DeliverAudio(bool capturing, int64_t renderTimeMs, AudioTickFrames* frames) {
  // Held during the callbacks. Being recursive, it lets a callback take it again on this thread,
  // so the observer and the stop flag are tested anew before each later call.
  std::lock_guard<std::recursive_mutex> lock(audioObserverMutex_);
  if (!audioObserver_ || stopping_)
    return;
  velartc::AudioFrame frame = MakeFrame(frames->recording.data(), renderTimeMs);
  if (capturing)
    audioObserver_->OnRecordAudioFrame(frame);
  for (HeardAudio& h : frames->heard) {
    velartc::AudioFrame remote = MakeFrame(h.audio.samples, h.audio.renderTimeMs);
    if (audioObserver_ && !stopping_)
      audioObserver_->OnPlaybackAudioFrameBeforeMixing(h.uid.c_str(), remote);
  }
  if (audioObserver_ && !stopping_) {
    // Built afresh, since the observer gets the frame by reference and may have changed its
    // fields.
    frame = MakeFrame(frames->playback.data(), renderTimeMs);
    audioObserver_->OnPlaybackAudioFrame(frame);
  }
  if (audioObserver_ && !stopping_) {
    frame = MakeFrame(frames->mixed.data(), renderTimeMs);
    audioObserver_->OnMixedAudioFrame(frame);
  }
}

void LoopbackEngine::ReportWhenDue(const AudioView& view,
                                   int64_t nowMs,
                                   const std::vector<AudioMember>& list) {
  // New indication settings discard the levels gathered so far and start a full interval from now.
  if (view.volumeGeneration != audio_.volumeGeneration) {
    audio_.volumeGeneration = view.volumeGeneration;
    audio_.meter.Clear();
    audio_.nextVolumeMs = nowMs + view.volumeInterval;
  }
  if (view.volumeInterval > 0 && nowMs >= audio_.nextVolumeMs)
    ReportVolumes(nowMs, view.volumeInterval, view.smooth, list);
  // Statistics come before the monitor, so when both fall due in one tick the monitor sends the
  // fresh figures.
  if (nowMs >= audio_.nextStatsMs)
    ReportStats(nowMs, list);
  if (nowMs >= audio_.nextMonitorMs)
    ReportMonitor(nowMs, list);
}

void LoopbackEngine::ReportVolumes(int64_t nowMs,
                                   int interval,
                                   int smooth,
                                   const std::vector<AudioMember>& list) {
  audio_.nextVolumeMs += interval;
  // Missed reports are skipped: with an interval of 200, a report due at 1000 but made at 1450 is
  // followed by one at 1650.
  if (audio_.nextVolumeMs <= nowMs)
    audio_.nextVolumeMs = nowMs + interval;
  std::vector<std::string> uids = UidsOf(list);
  uids.insert(uids.begin(), std::string());
  int total = 0;
  std::vector<VolumeMeter::Level> levels = audio_.meter.Take(uids, smooth, &total);
  PostWhileJoined(audio_.joinGeneration, [levels, total](H* h) {
    // Built inside the event because the records only point at uid texts, which here belong to the
    // captured levels and last through the call.
    std::vector<velartc::SpeakerVolume> speakers;
    for (const VolumeMeter::Level& l : levels)
      speakers.push_back(velartc::SpeakerVolume{l.uid.c_str(), static_cast<uint32_t>(l.volume)});
    h->OnAudioVolumeIndication(speakers.data(), static_cast<unsigned int>(speakers.size()), total);
  });
  // The active speaker: the loudest remote member above 10, when it changes.
  const VolumeMeter::Level* loudest = nullptr;
  for (const VolumeMeter::Level& l : levels) {
    if (!l.uid.empty() && l.volume > 10 && (!loudest || l.volume > loudest->volume))
      loudest = &l;
  }
  // When everybody falls quiet the last speaker is kept, so the same member speaking again raises
  // no event.
  if (loudest && loudest->uid != audio_.activeSpeaker) {
    audio_.activeSpeaker = loudest->uid;
    const std::string uid = loudest->uid;
    PostWhileJoined(audio_.joinGeneration, [uid](H* h) { h->OnActiveSpeaker(uid.c_str()); });
  }
}

void LoopbackEngine::ReportStats(int64_t nowMs, const std::vector<AudioMember>& list) {
  audio_.nextStatsMs += kStatsPeriodMs;
  if (audio_.nextStatsMs <= nowMs)
    audio_.nextStatsMs = nowMs + kStatsPeriodMs;
  StatsContext context;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    context = StatsContextLocked();
  }
  // Shared so that the event can fill in the uid pointers, which a plain captured copy would not
  // allow, from texts the report itself keeps alive.
  auto report = std::make_shared<StatsReport>(stats_.TakePeriod(nowMs, UidsOf(list), context));
  audio_.lastStatsJson = report->json;
  PostWhileJoined(audio_.joinGeneration, [report](H* h) {
    h->OnRtcStats(report->rtc);
    h->OnLocalAudioStats(report->localAudio);
    h->OnLocalVideoStats(report->localVideo);
    for (RemoteMemberStats& m : report->remote) {
      m.audio.uid = m.uid.c_str();
      m.video.uid = m.uid.c_str();
      h->OnRemoteAudioStats(m.audio);
      h->OnRemoteVideoStats(m.video);
    }
  });
}

void LoopbackEngine::ReportMonitor(int64_t nowMs, const std::vector<AudioMember>& list) {
  const int periodMs = settings_.monitorSeconds * 1000;
  audio_.nextMonitorMs += periodMs;
  if (audio_.nextMonitorMs <= nowMs)
    audio_.nextMonitorMs = nowMs + periodMs;
  // Reuses the last statistics: with a period of 5 seconds, the first report normally carries the
  // figures taken at 4 seconds.
  std::string json = audio_.lastStatsJson;
  if (json.empty()) {
    // Before the first statistics: the figures of the call so far.
    StatsContext context;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      context = StatsContextLocked();
    }
    json = stats_.Whole(nowMs, UidsOf(list), context).json;
  }
  PostWhileJoined(audio_.joinGeneration,
                  [json](H* h) { h->OnLogReport("live_webrtc_monitor_log", json.c_str()); });
}

}  // namespace vela
