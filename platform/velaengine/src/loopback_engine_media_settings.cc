// The settings the engine keeps for its media paths: echo test, volume indication, video
// profile and encoder configuration (the camera's size and rate), dual streams, stream
// types, fallback options and remote priorities. Each is checked and kept.
#include <algorithm>

#include "platform/velaengine/src/engine_call_args.h"
#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {

// Both ends of the range 2 to 10 are accepted. A test cannot start in a room or while another one
// runs; both cases give -1.
int LoopbackEngine::startEchoTestWithInterval(int interval) {
  return Call("startEchoTestWithInterval", Args(interval), [&] {
    if (interval < 2 || interval > 10)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (joined_ || echoTest_)
      return -1;
    echoTest_ = true;
    return 0;
  });
}

// A second stop in a row gives -1, since the first has already cleared the flag.
int LoopbackEngine::stopEchoTest() {
  return Call("stopEchoTest", Args(), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!echoTest_)
      return -1;
    echoTest_ = false;
    return 0;
  });
}

int LoopbackEngine::enableAudioVolumeIndication(int interval, int smooth) {
  return Call("enableAudioVolumeIndication", Args(interval, smooth), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero or a negative interval turns the indication off, and anything from 1 to 9 is raised to
    // 10: 3 becomes 10, 200 stays 200. |smooth| is forced into 0 to 10 rather than refused, so 15
    // becomes 10 and the call does not fail on its arguments.
    volumeIndicationInterval_ = interval > 0 ? std::max(interval, 10) : 0;
    volumeIndicationSmooth_ = std::clamp(smooth, 0, 10);
    // Goes up on every call, even one that repeats the old values.
    volumeGeneration_++;
    return 0;
  });
}

// Keeps the number and the swap flag only; encoder_ is not touched, so the size and rate set
// through setVideoEncoderConfiguration stay as they were.
int LoopbackEngine::setVideoProfile(int profile, bool swapWidthAndHeight) {
  return Call("setVideoProfile", Args(profile, swapWidthAndHeight), [&] {
    if (profile < 0)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    videoProfile_ = profile;
    videoProfileSwap_ = swapWidthAndHeight;
    return 0;
  });
}

int LoopbackEngine::setVideoEncoderConfiguration(const velartc::VideoEncoderConfiguration& c,
                                                 bool apply) {
  // The six fields become one JSON array argument. It is built before the check below, so a
  // refused configuration is handed to Call as well.
  Json::Value config(Json::arrayValue);
  for (int32_t v :
       {c.width, c.height, c.frameRate, c.bitrate, c.minBitrate, c.degradationPreference})
    config.append(v);
  return Call("setVideoEncoderConfiguration", Args(config, apply), [&] {
    // Frame rates from 1 to 60 pass, and so does a bitrate of 0. The minimum bitrate and the
    // degradation preference are taken as given.
    if (!ValidFrameSize(c.width, c.height) || c.frameRate < 1 || c.frameRate > 60 || c.bitrate < 0)
      return -2;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The configuration and its generation change under one lock, so a reader holding mutex_
      // cannot see the new number with the old values.
      encoder_ = c;
      encoderGeneration_++;
    }
    // Called once the lock is free, so the frame thread does not wake into a held mutex.
    WakeFrameThread();
    return 0;
  });
}

int LoopbackEngine::enableSendDualStream(bool enable) {
  return Call("enableSendDualStream", Args(enable), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    sendDualStream_ = enable;
    return 0;
  });
}

int LoopbackEngine::enableRecvDualStream(bool enable) {
  return Call("enableRecvDualStream", Args(enable), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    recvDualStream_ = enable;
    return 0;
  });
}

int LoopbackEngine::setRemoteDefaultVideoStreamType(int streamType) {
  return Call("setRemoteDefaultVideoStreamType", Args(streamType), [&] {
    if (streamType != 0 && streamType != 1)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    remoteDefaultStreamType_ = streamType;
    return 0;
  });
}

// The uid need not belong to a present member. The choice is kept by uid, and a later call for the
// same uid replaces it.
int LoopbackEngine::setRemoteVideoStreamType(const char* uid, int streamType) {
  return Call("setRemoteVideoStreamType", Args(J(uid), streamType), [&] {
    if (!uid || !*uid || (streamType != 0 && streamType != 1))
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    remoteStreamType_[uid] = streamType;
    return 0;
  });
}

int LoopbackEngine::setVideoLowStreamResolution(int width, int height, int frameRate, int bitrate) {
  return Call("setVideoLowStreamResolution", Args(width, height, frameRate, bitrate), [&] {
    if (!ValidFrameSize(width, height) || frameRate < 1 || frameRate > 60 || bitrate < 0)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    // The values are matched to the record's fields by their declared order, so a change to that
    // order must be carried over here. The last two, 0 and 1, are fixed and cannot be set by the
    // caller.
    lowStream_ = velartc::VideoEncoderConfiguration{width, height, frameRate, bitrate, 0, 1};
    return 0;
  });
}

// Accepts 0, 1 and 2, and is kept apart from the subscribe option below, so setting one leaves the
// other alone.
int LoopbackEngine::setupLocalPublishFallbackOption(int option) {
  return Call("setupLocalPublishFallbackOption", Args(option), [&] {
    if (option < 0 || option > 2)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    publishFallback_ = option;
    return 0;
  });
}

int LoopbackEngine::setupRemoteSubscribeFallbackOption(int option) {
  return Call("setupRemoteSubscribeFallbackOption", Args(option), [&] {
    if (option < 0 || option > 2)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    subscribeFallback_ = option;
    return 0;
  });
}

// Only the three values 0, 100 and 200 are valid, not the range between them: 150 gives -2.
int LoopbackEngine::setRemoteUserPriority(const char* uid, int priority) {
  return Call("setRemoteUserPriority", Args(J(uid), priority), [&] {
    if (!uid || !*uid || (priority != 0 && priority != 100 && priority != 200))
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    remotePriority_[uid] = priority;
    return 0;
  });
}

}  // namespace vela
