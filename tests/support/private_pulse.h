// A private PulseAudio server for audio tests: its own runtime folder and socket in a
// temporary folder, null sinks only, no D-Bus, never the user's server. While it lives this
// process's libpulse clients talk to it (PULSE_SERVER, PULSE_COOKIE).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class PrivatePulseServer {
 public:
  // Starts the server with one null sink per name; the first is the default sink.
  explicit PrivatePulseServer(const std::vector<std::string>& sinks);
  ~PrivatePulseServer();

  // False when the server could not be started (failure() says why): tests skip then.
  bool running() const { return running_; }

  // Asks the server to end (as `pulseaudio -k` does) and waits until it has.
  void Stop();
  // Starts it again with the same sinks and their first volumes, as a new server with the
  // same socket; false when it did not answer within 10 s.
  bool Start();
  const std::string& failure() const { return failure_; }

  // Runs pactl against this server; returns its exit code (-1 when it did not finish) and
  // its output in *out.
  int Pactl(const std::vector<std::string>& args, std::string* out = nullptr);
  // The volume of |sink| in per cent as pactl reports it (first channel); -1 when unknown.
  int SinkVolume(const std::string& sink);
  // The volume in per cent (first channel) of each stream (sink input) on the server, by
  // the process id its client gave.
  std::map<long, int> StreamVolumes();

 private:
  std::vector<std::string> EnvPrefix() const;
  bool StartServer();

  TempDir dir_;
  ScopedEnv env_;
  std::vector<std::string> server_args_;
  std::unique_ptr<PipedChild> server_;
  bool running_ = false;
  std::string failure_;
};

}  // namespace testsupport
