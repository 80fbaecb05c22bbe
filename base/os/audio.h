// The user's sound server (PulseAudio, or PipeWire's PulseAudio service): output devices
// (sinks) by name, their volume, the volume of this process's own streams on them, and
// notice of volume changes made elsewhere.
//
// Volumes are per cent of the normal volume: the average over the channels, rounded; a set
// volume is clamped to 0..100 and applied to every channel. -1 means "could not be read".
// A sink name "" means the server's default sink.
//
// A server that went away (ended, or restarted) is connected to again at the next call;
// calls fail while there is none.
//
// Threads: one connection runs one thread of libpulse's threaded main loop. The calls may
// be made from any thread except that one (so not from inside a watch handler); each waits
// for the server's answer.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class AudioMixer {
 public:
  // Connects to the server named by PULSE_SERVER, else the user's default one; never
  // starts a server.
  AudioMixer();
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // True when connected, connecting again first when the server went away.
  bool connected();
  std::vector<std::string> SinkNames();
  std::string DefaultSinkName();  // "" when unknown

  int SinkVolume(const std::string& sink);
  bool SetSinkVolume(const std::string& sink, int percent);

  // The streams (sink inputs) on |sink| of this process and, when |tree| names a process
  // (above 1), of |tree| and every process below it (its children, theirs, ...), by the
  // process id each stream's client gave: their average volume, -1 when there is none;
  // setting applies to all of them and fails when there is none.
  int OwnStreamVolume(const std::string& sink, pid_t tree = 0);
  bool SetOwnStreamVolume(const std::string& sink, int percent, pid_t tree = 0);

  // Calls |on_change|(volume) on the main loop's thread after each change of |sink|'s
  // volume; replaces an earlier watch. False when the sink is unknown or the server
  // refused the subscription. The watch follows the name: -1 once when no sink has it any
  // more (unplugged, or the connection to the server broke), then the volume of a sink that
  // comes back with it; "" follows the server's default sink as it changes. After a broken
  // connection the next call connects again and the watch resumes.
  bool WatchSinkVolume(const std::string& sink, std::function<void(int)> on_change);
  // After it returns, no watch handler runs any more.
  void StopWatching();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
