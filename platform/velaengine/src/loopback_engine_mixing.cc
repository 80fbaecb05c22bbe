// The audio mixing operations of the engine: each goes to the mixer (audio_mixer.h); a start
// and a stop change the mixing flag peers see.
#include "platform/velaengine/src/engine_call_args.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;

}  // namespace

// The mixer goes first and the flag follows only on success, so peers are not told of mixing that
// did not start. A failed start returns the mixer's code and leaves the flag as it was.
int LoopbackEngine::startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) {
  return Call("startAudioMixing", Args(J(filePath), loopback, replace, cycle), [&] {
    const int rc = mixer_.Start(Text(filePath), loopback, replace, cycle);
    return rc == 0 ? SetLocalFlag(&mixing_, true) : rc;
  });
}

// When the mixer refuses to stop, its code is returned with no event and no flag change. Otherwise
// the finished event is queued before the cleared flag is published.
int LoopbackEngine::stopAudioMixing() {
  return Call("stopAudioMixing", Args(), [&] {
    const int rc = mixer_.Stop();
    if (rc != 0)
      return rc;
    Post([](H* h) { h->OnAudioMixingFinished(); });
    return SetLocalFlag(&mixing_, false);
  });
}

// Pausing leaves mixing_ set, so peers go on seeing the engine as mixing until stopAudioMixing.
int LoopbackEngine::pauseAudioMixing() {
  return Call("pauseAudioMixing", Args(), [&] { return mixer_.Pause(); });
}

int LoopbackEngine::resumeAudioMixing() {
  return Call("resumeAudioMixing", Args(), [&] { return mixer_.Resume(); });
}

int LoopbackEngine::getAudioMixingDuration() {
  return Call("getAudioMixingDuration", Args(), [&] { return mixer_.DurationMs(); });
}

int LoopbackEngine::getAudioMixingCurrentPosition() {
  return Call("getAudioMixingCurrentPosition", Args(), [&] { return mixer_.PositionMs(); });
}

// No range is checked here or in the two volume methods below; the mixer's answer is returned
// unchanged.
int LoopbackEngine::adjustAudioMixingVolume(int volume) {
  return Call("adjustAudioMixingVolume", Args(volume), [&] { return mixer_.SetVolume(volume); });
}

int LoopbackEngine::adjustAudioMixingPlayoutVolume(int volume) {
  return Call("adjustAudioMixingPlayoutVolume", Args(volume),
              [&] { return mixer_.SetPlayoutVolume(volume); });
}

int LoopbackEngine::adjustAudioMixingPublishVolume(int volume) {
  return Call("adjustAudioMixingPublishVolume", Args(volume),
              [&] { return mixer_.SetPublishVolume(volume); });
}

// The position goes to the mixer as given, and its result is the result of the call.
int LoopbackEngine::setAudioMixingPosition(int positionMs) {
  return Call("setAudioMixingPosition", Args(positionMs),
              [&] { return mixer_.SetPositionMs(positionMs); });
}

}  // namespace vela
