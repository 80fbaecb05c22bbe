// Two of the loopback engine's media threads: frame (capture and delivery) and poll (the
// room's changes). The audio thread is in engine_audio_thread.cc, the caller-facing
// operations in loopback_engine_*.cc.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/os/queue_registry.h"
#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;

// Outside a room the poll thread looks this often (in one, changes wake it).
constexpr int kPollIntervalMs = 5;
// Members' processes are checked this often, however often frames wake the poll thread.
constexpr int64_t kLivenessIntervalMs = 50;

// Flags a member has before it changes anything; changes from these are reported.
constexpr uint32_t kNormalFlags =
    kAudioEnabled | kVideoEnabled | kLocalAudioEnabled | kLocalVideoEnabled;

}  // namespace

// ---- Frame thread ----

void LoopbackEngine::UpdateCapture(bool* active, int64_t* nextCaptureMs) {
  bool want;
  uint64_t generation;
  velartc::VideoEncoderConfiguration config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    want = videoEnabled_ && localVideoEnabled_ && (preview_ || joined_);
    generation = encoderGeneration_;
    config = encoder_;
  }
  if (!want) {
    if (*active)
      Post([](H* h) { h->OnLocalVideoStateChanged(0, 0); });
    *active = false;
    captureFailed_ = false;
    return;
  }
  if ((*active || captureFailed_) && generation == captureGeneration_)
    return;
  captureGeneration_ = generation;
  const int width = settings_.width ? settings_.width : config.width;
  const int height = settings_.height ? settings_.height : config.height;
  std::string error;
  if (!source_.Open(settings_.video, width, height, &error)) {
    captureFailed_ = true;
    *active = false;
    Post([](H* h) { h->OnLocalVideoStateChanged(3, 1); });
    return;
  }
  captureFailed_ = false;
  int fps = settings_.fps ? settings_.fps : config.frameRate;
  capturePeriodMs_ = 1000.0 / (fps > 0 ? fps : 15);
  captureStartMs_ = SteadyMs();
  captureCount_ = 0;
  *nextCaptureMs = captureStartMs_;
  if (!*active) {
    *active = true;
    firstLocalFrameSent_ = false;
    Post([](H* h) { h->OnLocalVideoStateChanged(1, 0); });
  }
}

void LoopbackEngine::CaptureOne() {
  uint32_t sequence = ++captureSequence_;
  std::string uid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uid = uid_;
  }
  if (!source_.Next(sequence, UidHash(uid), WallMs(), &captureBuffer_))
    return;
  const int width = source_.width();
  const int height = source_.height();
  if (!firstLocalFrameSent_) {
    firstLocalFrameSent_ = true;
    const int elapsed = static_cast<int>(MsSince(captureStartMs_));
    Post([width, height, elapsed](H* h) { h->OnFirstLocalVideoFrame(width, height, elapsed); });
  }
  DeliverLocal(width, height, 0, MsSince(createdMs_), sequence, captureBuffer_.data());
}

bool LoopbackEngine::PublishLocal(int width,
                                  int height,
                                  int rotation,
                                  int64_t renderTimeMs,
                                  uint32_t sequence,
                                  const uint8_t* packed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!joined_ || !videoEnabled_ || videoMuted_)
      return false;
  }
  {
    std::lock_guard<std::mutex> lock(roomMutex_);
    room_.Publish(width, height, rotation, sequence, renderTimeMs, packed);
  }
  stats_.AddSentVideo(static_cast<size_t>(width) * height * 3 / 2, width, height);
  return true;
}

void LoopbackEngine::DeliverLocal(int width,
                                  int height,
                                  int rotation,
                                  int64_t renderTimeMs,
                                  uint32_t sequence,
                                  const uint8_t* packed) {
  PublishLocal(width, height, rotation, renderTimeMs, sequence, packed);
  DeliverVideo(std::string(), width, height, rotation, renderTimeMs, packed);
  stats_.AddLocalRendered();
}

void LoopbackEngine::DeliverPushed(std::vector<SlotFrame>* local) {
  if (local->empty())
    return;
  // A publisher that fell behind sends only its newest frame to the room: members keep
  // only a slot's latest frame anyway, and each older one would cost a copy into the
  // room and a wake-up of every member. The older ones keep their numbers (members see
  // the gap) and are counted as dropped; the local observer still gets every frame.
  captureSequence_ += static_cast<uint32_t>(local->size());
  const SlotFrame& newest = local->back();
  if (PublishLocal(newest.width, newest.height, newest.rotation, newest.renderTimeMs,
                   captureSequence_, newest.data.data()))
    stats_.AddDroppedVideo(local->size() - 1);
  for (SlotFrame& f : *local) {
    if (stopping_)
      break;
    DeliverVideo(std::string(), f.width, f.height, f.rotation, f.renderTimeMs, f.data.data());
    stats_.AddLocalRendered();
  }
}

void LoopbackEngine::DeliverVideo(const std::string& uid,
                                  int width,
                                  int height,
                                  int rotation,
                                  int64_t renderTimeMs,
                                  const uint8_t* packed) {
  if (stopping_)
    return;
  const int pad = settings_.stridePad;
  const size_t ySize = static_cast<size_t>(width) * height;
  velartc::VideoFrame frame = {};
  frame.type = 0;
  frame.width = width;
  frame.height = height;
  frame.yStride = width + pad;
  frame.uStride = width / 2 + pad;
  frame.vStride = width / 2 + pad;
  frame.rotation = rotation;
  frame.renderTimeMs = renderTimeMs;
  if (pad == 0) {
    uint8_t* base = const_cast<uint8_t*>(packed);
    frame.yBuffer = base;
    frame.uBuffer = base + ySize;
    frame.vBuffer = base + ySize + ySize / 4;
  } else {
    // Planes with padded rows, as a camera driver with aligned lines hands them out.
    const size_t yBytes = static_cast<size_t>(frame.yStride) * height;
    const size_t cBytes = static_cast<size_t>(frame.uStride) * height / 2;
    paddedBuffer_.assign(yBytes + 2 * cBytes, 0);
    frame.yBuffer = paddedBuffer_.data();
    frame.uBuffer = frame.yBuffer + yBytes;
    frame.vBuffer = frame.uBuffer + cBytes;
    for (int row = 0; row < height; ++row)
      std::memcpy(frame.yBuffer + static_cast<size_t>(row) * frame.yStride,
                  packed + static_cast<size_t>(row) * width, width);
    const uint8_t* u = packed + ySize;
    const uint8_t* v = u + ySize / 4;
    for (int row = 0; row < height / 2; ++row) {
      std::memcpy(frame.uBuffer + static_cast<size_t>(row) * frame.uStride,
                  u + static_cast<size_t>(row) * (width / 2), width / 2);
      std::memcpy(frame.vBuffer + static_cast<size_t>(row) * frame.vStride,
                  v + static_cast<size_t>(row) * (width / 2), width / 2);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(videoObserverMutex_);
  if (videoObserver_ && !stopping_)
    videoObserver_->OnVideoFrame(uid.c_str(), &frame);
}

void LoopbackEngine::FrameLoop() {
  bool active = false;
  int64_t nextCaptureMs = 0;
  while (!stopping_) {
    std::map<std::string, PendingFrame> remote;
    std::vector<SlotFrame> local;
    {
      std::unique_lock<std::mutex> lock(frameMutex_);
      frameBusy_ = false;
      auto ready = [&] { return stopping_ || !pendingRemote_.empty() || !pendingLocal_.empty(); };
      if (active) {
        auto deadline =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(nextCaptureMs));
        frameWake_.wait_until(lock, deadline, ready);
      } else {
        frameWake_.wait_for(lock, std::chrono::milliseconds(20), ready);
      }
      if (stopping_)
        break;
      remote.swap(pendingRemote_);
      local.swap(pendingLocal_);
      frameBusy_ = true;
    }
    DeliverPushed(&local);
    for (auto& [uid, pending] : remote) {
      if (stopping_)
        break;
      {
        // A frame of a member that has gone (its UserOffline may be out already) is
        // dropped; otherwise the member's UserOffline waits for this delivery.
        std::lock_guard<std::mutex> lock(deliveryMutex_);
        if (!deliverable_.count(pending.incarnation))
          continue;
        delivering_ = pending.incarnation;
      }
      const SlotFrame& f = pending.frame;
      const int64_t e2eMs = (MonotonicUs() - f.captureUs) / 1000;
      DeliverVideo(uid, f.width, f.height, f.rotation, f.renderTimeMs, f.data.data());
      stats_.AddReceivedVideo(uid, f.data.size(), f.width, f.height, e2eMs);
      {
        std::lock_guard<std::mutex> lock(deliveryMutex_);
        delivering_ = 0;
      }
      deliveryDone_.notify_all();
    }
    for (SlotFrame& f : local)
      framePool_.Give(std::move(f.data));
    for (auto& [uid, pending] : remote)
      framePool_.Give(std::move(pending.frame.data));
    if (stopping_)
      break;
    UpdateCapture(&active, &nextCaptureMs);
    const int64_t now = SteadyMs();
    if (active && now >= nextCaptureMs) {
      CaptureOne();
      captureCount_++;
      nextCaptureMs = captureStartMs_ + static_cast<int64_t>(captureCount_ * capturePeriodMs_);
      if (nextCaptureMs < now) {
        // Fell behind (a slow observer): skip the lost ticks rather than burst.
        captureStartMs_ = now;
        captureCount_ = 0;
        nextCaptureMs = now + static_cast<int64_t>(capturePeriodMs_);
      }
    }
  }
  std::lock_guard<std::mutex> lock(frameMutex_);
  frameBusy_ = false;
}

// ---- Poll thread ----

void LoopbackEngine::PollLoop() {
  uint32_t seenChange = 0;
  while (!stopping_) {
    // In a room: wake at its next change (a frame, a member, a flag) or at the next check
    // of the members' processes, whichever comes first; every change of the room wakes
    // the waiter, so only a member dying unnoticed needs the clock (never more often than
    // the interval, should the check be overdue). Outside: the interval.
    const int64_t untilLiveness = nextLivenessMs_ - SteadyMs();
    const int roomWaitMs =
        static_cast<int>(std::clamp<int64_t>(untilLiveness, kPollIntervalMs, kLivenessIntervalMs));
    if (!room_.WaitForChange(&seenChange, roomWaitMs)) {
      std::unique_lock<std::mutex> lock(pollMutex_);
      pollWake_.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                         [this] { return stopping_.load(); });
    }
    if (stopping_)
      break;
    PollRoom();
  }
}

bool LoopbackEngine::MemberGone(KnownMember* member) {
  if (!member->process) {
    // Opened before the start time is compared: the watch then holds that very process,
    // whatever the pid is given to later.
    std::unique_ptr<plat::ProcessWatch> watch = plat::ProcessWatch::Open(member->pid, nullptr);
    const bool gone = IsProcessGone(member->pid, member->pidStartTime);
    if (gone || !watch)
      return gone;  // without a pidfd, /proc is looked at until one opens
    member->process = std::move(watch);
  }
  return !member->process->IsRunning();
}

void LoopbackEngine::ReportFlagChanges(const std::string& uid, uint32_t before, uint32_t after) {
  struct Bit {
    uint32_t flag;
    void (H::*event)(const char*, bool);
  };
  static const Bit kBits[] = {
      {kAudioMuted, &H::OnUserMuteAudio},
      {kVideoMuted, &H::OnUserMuteVideo},
      {kAudioEnabled, &H::OnUserEnableAudio},
      {kVideoEnabled, &H::OnUserEnableVideo},
      {kLocalAudioEnabled, &H::OnUserEnableLocalAudio},
      {kLocalVideoEnabled, &H::OnUserEnableLocalVideo},
  };
  for (const Bit& bit : kBits) {
    if ((before & bit.flag) == (after & bit.flag))
      continue;
    const bool on = (after & bit.flag) != 0;
    auto event = bit.event;
    Post([uid, on, event](H* h) { (h->*event)(uid.c_str(), on); });
  }
  if ((before & kAudioMixing) != (after & kAudioMixing)) {
    if (after & kAudioMixing)
      Post([](H* h) { h->OnRemoteAudioMixingBegin(); });
    else
      Post([](H* h) { h->OnRemoteAudioMixingEnd(); });
  }
}

void LoopbackEngine::PollRoom() {
  const PollView view = ReadPollView();
  std::vector<MemberSnapshot> members;
  int self = -1;
  if (!SnapshotRoom(view, &members, &self))
    return;
  const bool checkLiveness = LivenessCheckDue();
  PresentMembers present;
  for (const MemberSnapshot& m : members) {
    if (m.index != self)
      present[m.incarnation] = &m;
  }
  if (ReportGoneMembers(present, checkLiveness))
    KeepRoomRecordLive();
  for (auto it = reportedDead_.begin(); it != reportedDead_.end();) {
    it = present.count(*it) ? std::next(it) : reportedDead_.erase(it);
  }
  ReportNewMembersAndFlags(present, view.joinMs);
  PublishRemoteAudioMembers();
  // New frames of the members whose video this engine takes.
  if (!view.videoOn || view.allVideoMuted)
    return;
  for (auto& [incarnation, k] : known_) {
    if (!view.videoMuted.count(k.uid))
      TakeRemoteFrame(incarnation, &k, view.joinMs);
  }
}

LoopbackEngine::PollView LoopbackEngine::ReadPollView() {
  PollView view;
  std::lock_guard<std::mutex> lock(mutex_);
  view.joined = joined_;
  view.joinGeneration = joinGeneration_;
  view.videoOn = videoEnabled_;
  view.allVideoMuted = allRemoteVideoMuted_;
  view.videoMuted = remoteVideoMuted_;
  view.joinMs = joinMs_;
  return view;
}

bool LoopbackEngine::SnapshotRoom(const PollView& view,
                                  std::vector<MemberSnapshot>* members,
                                  int* self) {
  std::lock_guard<std::mutex> lock(roomMutex_);
  if (!view.joined || !room_.joined() || view.joinGeneration != pollJoinGeneration_) {
    known_.clear();
    reportedDead_.clear();
    pollJoinGeneration_ = view.joinGeneration;
    std::lock_guard<std::mutex> deliveryLock(deliveryMutex_);
    deliverable_.clear();
  }
  if (!view.joined || !room_.joined() || !room_.Snapshot(members)) {
    std::lock_guard<std::mutex> listLock(remoteListMutex_);
    remoteList_.clear();
    return false;
  }
  *self = room_.index();
  return true;
}

bool LoopbackEngine::LivenessCheckDue() {
  // A check falling due within half an interval is made now, on this wake-up: while
  // members send frames (more often than every half interval) the checks ride on their
  // wake-ups and the clock never has to wake the thread for them.
  const int64_t nowMs = SteadyMs();
  const bool checkLiveness = nowMs >= nextLivenessMs_ - kLivenessIntervalMs / 2;
  if (checkLiveness)
    nextLivenessMs_ = nowMs + kLivenessIntervalMs;
  return checkLiveness;
}

bool LoopbackEngine::ReportGoneMembers(const PresentMembers& present, bool checkLiveness) {
  // Gone: left (0) or dropped (1).
  bool changed = false;
  for (auto it = known_.begin(); it != known_.end();) {
    const KnownMember& k = it->second;
    const bool stillThere = present.count(it->first) != 0;
    // A member gone from the table left cleanly only if the room recorded its leave (it
    // may have exited since); one still listed whose process is gone was dropped.
    bool dead = false;
    if (stillThere) {
      dead = checkLiveness && MemberGone(&it->second);
    } else {
      std::lock_guard<std::mutex> lock(roomMutex_);
      dead = !room_.LeftCleanly(it->first);
    }
    if (stillThere && !dead) {
      ++it;
      continue;
    }
    ReportOffline(it->first, k.uid, dead ? 1 : 0);
    if (stillThere)
      reportedDead_.insert(it->first);
    it = known_.erase(it);
    changed = true;
  }
  return changed;
}

void LoopbackEngine::ReportOffline(uint64_t incarnation, const std::string& uid, int reason) {
  {
    // No frame of the member reaches the observer after its UserOffline: none is
    // delivered from here on, and one being delivered is waited for.
    std::unique_lock<std::mutex> lock(deliveryMutex_);
    deliverable_.erase(incarnation);
    deliveryDone_.wait(lock, [&] { return delivering_ != incarnation || stopping_; });
  }
  Post([uid = uid, reason](H* h) { h->OnUserOffline(uid.c_str(), reason); });
}

void LoopbackEngine::KeepRoomRecordLive() {
  // Keep the room's record naming a live member, so the start-up sweep never takes a
  // room that is still in use.
  std::lock_guard<std::mutex> lock(roomMutex_);
  if (room_.joined())
    plat::RecordQueueCreator(room_.name());
}

void LoopbackEngine::ReportNewMembersAndFlags(const PresentMembers& present, int64_t joinMs) {
  for (const auto& [incarnation, m] : present) {
    if (reportedDead_.count(incarnation))
      continue;
    auto it = known_.find(incarnation);
    if (it == known_.end()) {
      if (IsProcessGone(m->pid, m->pidStartTime)) {
        reportedDead_.insert(incarnation);  // died before we saw it: never report
        continue;
      }
      it = AddKnownMember(incarnation, *m, joinMs);
    }
    KnownMember& k = it->second;
    if (k.flags != m->flags) {
      ReportFlagChanges(k.uid, k.flags, m->flags);
      k.flags = m->flags;
    }
  }
}

LoopbackEngine::KnownMembers::iterator LoopbackEngine::AddKnownMember(uint64_t incarnation,
                                                                      const MemberSnapshot& m,
                                                                      int64_t joinMs) {
  KnownMember k;
  k.uid = m.uid;
  k.index = m.index;
  k.pid = m.pid;
  k.pidStartTime = m.pidStartTime;
  k.flags = kNormalFlags;
  auto it = known_.emplace(incarnation, k).first;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex_);
    deliverable_.insert(incarnation);
  }
  const std::string uid = m.uid;
  const int elapsed = static_cast<int>(MsSince(joinMs));
  Post([uid, elapsed](H* h) { h->OnUserJoined(uid.c_str(), elapsed); });
  return it;
}

void LoopbackEngine::PublishRemoteAudioMembers() {
  // The members whose audio the audio thread reads.
  std::vector<AudioMember> list;
  for (const auto& [incarnation, k] : known_)
    list.push_back(AudioMember{incarnation, k.index, k.uid});
  std::lock_guard<std::mutex> lock(remoteListMutex_);
  if (!(list == remoteList_))
    remoteList_.swap(list);
}

void LoopbackEngine::TakeRemoteFrame(uint64_t incarnation, KnownMember* k, int64_t joinMs) {
  PendingFrame pending;
  pending.frame.data = framePool_.Take();
  bool fresh;
  {
    std::lock_guard<std::mutex> lock(roomMutex_);
    fresh = room_.ReadNewer(k->index, &k->frameCount, &pending.frame);
  }
  if (!fresh) {
    framePool_.Give(std::move(pending.frame.data));
    return;
  }
  ReportRemoteFrameEvents(k, pending.frame, joinMs);
  pending.uid = k->uid;
  pending.incarnation = incarnation;
  QueueRemoteFrame(&pending);
}

void LoopbackEngine::ReportRemoteFrameEvents(KnownMember* k, const SlotFrame& f, int64_t joinMs) {
  const int elapsed = static_cast<int>(MsSince(joinMs));
  const std::string uid = k->uid;
  const int width = f.width;
  const int height = f.height;
  const int rotation = f.rotation;
  if (!k->firstFrameSeen) {
    k->firstFrameSeen = true;
    Post([uid, width, height, elapsed](H* h) {
      h->OnFirstRemoteVideoDecoded(uid.c_str(), width, height, elapsed);
      h->OnFirstRemoteVideoFrame(uid.c_str(), width, height, elapsed);
    });
  }
  if (k->width != width || k->height != height) {
    k->width = width;
    k->height = height;
    Post([uid, width, height, rotation](H* h) {
      h->OnVideoSizeChanged(uid.c_str(), width, height, rotation);
    });
  }
}

void LoopbackEngine::QueueRemoteFrame(PendingFrame* pending) {
  std::vector<uint8_t> replaced;  // a frame the frame thread had not taken yet
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    PendingFrame& slot = pendingRemote_[pending->uid];
    replaced.swap(slot.frame.data);
    slot = std::move(*pending);
  }
  frameWake_.notify_all();
  framePool_.Give(std::move(replaced));
}

}  // namespace vela
