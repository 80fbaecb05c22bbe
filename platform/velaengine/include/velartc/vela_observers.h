// Receivers of decoded media: the caller registers them with the exported register
// functions and the engine calls them on its frame and audio threads.
#pragma once

#include "velartc/vela_records.h"

namespace velartc {

class IVideoFrameObserver {
 public:
  // uid is "" for the local camera, the sender's uid for remote users. The frame and its
  // planes are valid during the call only.
  virtual bool OnVideoFrame(const char* uid, VideoFrame* frame) = 0;
  // Asked by engines that can skip frames nobody wants; this engine does not ask.
  virtual bool IsFrameWanted(const char* uid, int streamType) = 0;

 protected:
  ~IVideoFrameObserver() {}
};

class IAudioFrameObserver {
 public:
  virtual bool OnRecordAudioFrame(AudioFrame& frame) = 0;
  virtual bool OnPlaybackAudioFrame(AudioFrame& frame) = 0;
  virtual bool OnPlaybackAudioFrameBeforeMixing(const char* uid, AudioFrame& frame) = 0;
  virtual bool OnMixedAudioFrame(AudioFrame& frame) = 0;

 protected:
  ~IAudioFrameObserver() {}
};

class ISEIdataObserver {
 public:
  virtual int GetMaxSEIdataSize() = 0;
  virtual bool OnReadySendSEIdata(SEIdataToSend* data) = 0;
  virtual void OnSEIdataReceived(const SEIdataReceived* data) = 0;

 protected:
  ~ISEIdataObserver() {}
};

}  // namespace velartc
