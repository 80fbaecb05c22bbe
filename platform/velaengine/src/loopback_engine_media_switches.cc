// The engine's media switches: its own audio and video (on, off, muted, previewed), which
// peers see as the flags of its member entry, and the remote streams it mutes.
#include "platform/velaengine/src/engine_call_args.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {

// |flag| must point to a member guarded by mutex_, as it is compared and written under that lock.
// Setting the value it already has returns 0 without publishing or waking anything, so repeated
// calls cost peers nothing.
int LoopbackEngine::SetLocalFlag(bool* flag, bool value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (*flag == value)
      return 0;
    *flag = value;
  }
  // Outside the block on purpose: std::mutex cannot be taken twice by one thread, so nothing
  // called from here on may find mutex_ still held by this method.
  PublishFlags();
  WakeFrameThread();
  return 0;
}

int LoopbackEngine::enableVideo() {
  return Call("enableVideo", Args(), [&] { return SetLocalFlag(&videoEnabled_, true); });
}

int LoopbackEngine::disableVideo() {
  return Call("disableVideo", Args(), [&] { return SetLocalFlag(&videoEnabled_, false); });
}

int LoopbackEngine::enableAudio() {
  return Call("enableAudio", Args(), [&] { return SetLocalFlag(&audioEnabled_, true); });
}

int LoopbackEngine::disableAudio() {
  return Call("disableAudio", Args(), [&] { return SetLocalFlag(&audioEnabled_, false); });
}

// The preview has its own flag, so stopping it does not disable or mute the video.
int LoopbackEngine::startPreview() {
  return Call("startPreview", Args(), [&] { return SetLocalFlag(&preview_, true); });
}

int LoopbackEngine::stopPreview() {
  return Call("stopPreview", Args(), [&] { return SetLocalFlag(&preview_, false); });
}

// Here true switches the sound off. The mute is kept apart from audioEnabled_ and
// localAudioEnabled_, so unmuting does not enable audio that was disabled through either of them.
int LoopbackEngine::muteLocalAudioStream(bool mute) {
  return Call("muteLocalAudioStream", Args(mute), [&] { return SetLocalFlag(&audioMuted_, mute); });
}

int LoopbackEngine::muteLocalVideoStream(bool mute) {
  return Call("muteLocalVideoStream", Args(mute), [&] { return SetLocalFlag(&videoMuted_, mute); });
}

int LoopbackEngine::enableLocalAudio(bool enabled) {
  return Call("enableLocalAudio", Args(enabled),
              [&] { return SetLocalFlag(&localAudioEnabled_, enabled); });
}

int LoopbackEngine::enableLocalVideo(bool enabled) {
  return Call("enableLocalVideo", Args(enabled),
              [&] { return SetLocalFlag(&localVideoEnabled_, enabled); });
}

// The per-uid set is left as it is, so members muted one by one are still in it after this is set
// and cleared again. No flags are published, as this is not one of the engine's own stream flags.
int LoopbackEngine::muteAllRemoteAudioStreams(bool mute) {
  return Call("muteAllRemoteAudioStreams", Args(mute), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    allRemoteAudioMuted_ = mute;
    return 0;
  });
}

int LoopbackEngine::muteAllRemoteVideoStreams(bool mute) {
  return Call("muteAllRemoteVideoStreams", Args(mute), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    allRemoteVideoMuted_ = mute;
    return 0;
  });
}

namespace {

// Null must be refused before the set is used, because building a std::string from it is
// undefined. Muting a uid twice or unmuting one that was not muted still returns 0, as a set
// ignores both. The caller passes the mutex that guards |set|.
int SetMember(std::mutex& mutex, std::set<std::string>* set, const char* uid, bool in) {
  if (!uid || !*uid)
    return -2;
  std::lock_guard<std::mutex> lock(mutex);
  if (in)
    set->insert(uid);
  else
    set->erase(uid);
  return 0;
}

}  // namespace

int LoopbackEngine::muteRemoteAudioStream(const char* uid, bool mute) {
  return Call("muteRemoteAudioStream", Args(J(uid), mute),
              [&] { return SetMember(mutex_, &remoteAudioMuted_, uid, mute); });
}

int LoopbackEngine::muteRemoteVideoStream(const char* uid, bool mute) {
  return Call("muteRemoteVideoStream", Args(J(uid), mute),
              [&] { return SetMember(mutex_, &remoteVideoMuted_, uid, mute); });
}

}  // namespace vela
