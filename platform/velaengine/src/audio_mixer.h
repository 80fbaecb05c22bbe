// Plays one WAV file into the engine's audio, 10 ms at a time on the audio thread: its
// rate and channels converted to 48 kHz mono, read from the file as it plays, for a number
// of cycles. The caller-facing operations may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/velaengine/src/room_segment.h"
#include "platform/velaengine/src/wav_reader.h"

namespace vela {

class AudioMixer {
 public:
  // One 10 ms frame of the file at the two volumes.
  struct Frame {
    int16_t publish[kAudioFrameSamples];  // what goes into the recording (silent in loopback)
    int16_t playout[kAudioFrameSamples];  // what the local playback hears
    bool replace = false;                 // the recording drops the microphone meanwhile
  };

  // 0, or -2 for a missing or unusable file. |cycle|: how often it plays, -1 for ever,
  // 0 and other negatives once. A file already playing is replaced without an end.
  int Start(const std::string& path, bool loopback, bool replace, int cycle);
  // 0, or -1 when nothing plays. A stop ends the mixing as its last cycle would.
  int Stop();
  int Pause();                        // -1 when nothing plays or already paused
  int Resume();                       // -1 when not paused
  int DurationMs();                   // -1 when nothing plays
  int PositionMs();                   // -1 when nothing plays
  int SetPositionMs(int positionMs);  // -1 when nothing plays, -2 outside the file
  // 0..100; -2 outside.
  int SetVolume(int volume);
  int SetPlayoutVolume(int volume);
  int SetPublishVolume(int volume);

  // True from a start to the end of its last cycle or a stop (paused included).
  bool playing();

  // The next frame; false when nothing plays or the mixing is paused. *finished is set
  // once, on the call that played the end of the last cycle.
  bool Next(Frame* out, bool* finished);

 private:
  bool NextSourceSample(int16_t* sample);
  int SetVolumes(int volume, bool playout, bool publish);
  void Reset();

  std::mutex mutex_;
  std::unique_ptr<WavReader> reader_;
  bool paused_ = false;
  bool loopback_ = false;
  bool replace_ = false;
  int cyclesLeft_ = 0;  // after the current one; -1 for ever
  int playoutVolume_ = 100;
  int publishVolume_ = 100;
  // The resampler: the two source samples around the output position and its fraction.
  double step_ = 1;
  double fraction_ = 0;
  int16_t previous_ = 0;
  int16_t current_ = 0;
  bool ended_ = false;
  std::vector<int16_t> block_;
  size_t blockAt_ = 0;
};

}  // namespace vela
