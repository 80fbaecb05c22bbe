#include "tests/support/private_pulse.h"

#include <unistd.h>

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
  size_t begin = out.find_last_not_of("0123456789", percent - 1) + 1;
  return begin < percent ? std::stoi(out.substr(begin, percent - begin)) : -1;
}

}  // namespace testsupport
