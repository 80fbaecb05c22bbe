/*
 * Runs pulseaudio as a child process and talks to it through short-lived pactl processes. The
 * constructor builds the whole command line once and keeps it in server_args_; StartServer
 * launches it and polls `pactl info` until the server answers. A later Start reuses these
 * arguments, which is why socket and sinks keep their names. The volume readers work on the text
 * pactl prints.
 */
#include "tests/support/private_pulse.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/support/poll.h"

namespace testsupport {

PrivatePulseServer::PrivatePulseServer(const std::vector<std::string>& sinks) {
  if (access("/usr/bin/pulseaudio", X_OK) != 0) {
    failure_ = "pulseaudio is not installed";
    return;
  }
  dir_.MakeDir("home");
  dir_.MakeDir("run");
  env_.Set("PULSE_SERVER", "unix:" + dir_.Path("pulse.sock"));
  env_.Set("PULSE_COOKIE", dir_.Path("cookie"));
  std::vector<std::string> args = EnvPrefix();
  // env takes its NAME=value words before the program, so these settings must precede the
  // pulseaudio path. With -n no default script is loaded, which leaves just the modules given with
  // -L, and the idle time of -1 keeps the server up while no client is connected.
  args.insert(
      args.end(),
      {"XDG_RUNTIME_DIR=" + dir_.Path("run"), "PULSE_RUNTIME_PATH=" + dir_.Path("run/pulse"),
       "/usr/bin/pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
       "--log-target=stderr", "--log-level=error", "-L",
       "module-native-protocol-unix auth-anonymous=1 socket=" + dir_.Path("pulse.sock")});
  for (const std::string& sink : sinks)
    args.insert(args.end(), {"-L", "module-null-sink sink_name=" + sink});
  server_args_ = args;
  running_ = StartServer();
}

bool PrivatePulseServer::StartServer() {
  server_ = std::make_unique<PipedChild>();
  if (!server_->Start(server_args_, false)) {
    failure_ = "pulseaudio could not be started";
    return false;
  }
  if (PollUntil([this] { return Pactl({"info"}) == 0; }, 10000))
    return true;
  failure_ = "pulseaudio did not answer within 10 s";
  return false;
}

void PrivatePulseServer::Stop() {
  if (!server_)
    return;
  Pactl({"exit"});
  // A server that did not end by itself is killed with its child object.
  server_->WaitExit(10000);
  server_.reset();
}

bool PrivatePulseServer::Start() {
  Stop();
  return StartServer();
}

// Members are destroyed in reverse order: server_ goes before env_ and dir_, so the child object
// is gone before its folder is removed.
PrivatePulseServer::~PrivatePulseServer() = default;

std::vector<std::string> PrivatePulseServer::EnvPrefix() const {
  return {"/usr/bin/env", "HOME=" + dir_.Path("home"),
          "PULSE_SERVER=unix:" + dir_.Path("pulse.sock"), "PULSE_COOKIE=" + dir_.Path("cookie"),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tutorly-test-bus"};
}

int PrivatePulseServer::Pactl(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> command = EnvPrefix();
  command.push_back("pactl");
  command.insert(command.end(), args.begin(), args.end());
  PipedChild pactl;
  if (!pactl.Start(command, true))
    return -1;
  pactl.CloseStdin();
  std::string text;
  // Output is drained before the wait for the exit: a pactl that filled the pipe would block and
  // not end.
  PollUntil([&] { return !pactl.ReadStdout(&text, 100); }, 10000);
  if (out)
    *out = text;
  return pactl.WaitExit(5000);
}

int PrivatePulseServer::SinkVolume(const std::string& sink) {
  std::string out;
  if (Pactl({"get-sink-volume", sink}, &out) != 0)
    return -1;
  size_t percent = out.find('%');
  if (percent == std::string::npos)
    return -1;
  // In "65536 / 100% / 0.00 dB" the last non-digit before the '%' is the blank, so begin lands on
  // the 1 and the text cut out is "100". With no digit before the '%', begin is not below percent
  // and the answer is -1.
  size_t begin = out.find_last_not_of("0123456789", percent - 1) + 1;
  return begin < percent ? std::stoi(out.substr(begin, percent - begin)) : -1;
}

std::map<long, int> PrivatePulseServer::StreamVolumes() {
  std::string out;
  std::map<long, int> volumes;
  if (Pactl({"list", "sink-inputs"}, &out) != 0)
    return volumes;
  // Each stream lists its volume ("Volume: front-left: 65536 / 100% / ...") before its
  // properties.
  const std::string kPid = "application.process.id = \"";
  // Carried from a stream's volume line to its process id line further down: "50%" and then id
  // "1234" store volumes[1234] = 50. Of two streams with the same id the later one stays.
  int volume = -1;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const size_t percent = line.find('%');
    if (line.find("\tVolume:") != std::string::npos && percent != std::string::npos) {
      const size_t begin = line.find_last_not_of("0123456789", percent - 1) + 1;
      volume = begin < percent ? std::stoi(line.substr(begin, percent - begin)) : -1;
    }
    const size_t pid = line.find(kPid);
    if (pid != std::string::npos)
      volumes[std::atol(line.c_str() + pid + kPid.size())] = volume;
  }
  return volumes;
}

}  // namespace testsupport
