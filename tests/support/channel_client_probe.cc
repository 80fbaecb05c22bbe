// A client process for the channel's tests: creates a channel, starts the extension
// program given on its command line as its child (with itself as the parent), writes the
// extension's pid and the channel name to a file and sends a heartbeat every 2 s until it is
// killed.
//   channel_client_probe <extension program> <pid file>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/os/process.h"
#include "ceflib/common/ipc/channel_client.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "tests/support/raw_channel_peer.h"

namespace {

class QuietDelegate : public ipc::ChannelClient::Delegate {
 public:
  void OnConnectSuccess(ipc::ChannelClient*) override {}
  void OnDisconnect(ipc::ChannelClient*) override {}
  void OnReceive(const char*, int) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  QuietDelegate delegate;
  std::string name = testsupport::NewChannelName();
  ipc::ChannelClient client(name, &delegate);
  if (!client.Init()) {
    std::fprintf(stderr, "channel_client_probe: no channel\n");
    return 1;
  }
  int error = 0;
  auto extension = plat::Process::Spawn(
      argv[1],
      {"--type=extension", "--ipcname=" + name, "--parentprocessid=" + std::to_string(getpid())},
      &error);
  if (!extension) {
    std::fprintf(stderr, "channel_client_probe: cannot start %s: %d\n", argv[1], error);
    return 1;
  }
  std::string temp = std::string(argv[2]) + ".tmp";
  if (FILE* file = std::fopen(temp.c_str(), "w")) {
    std::fprintf(file, "%d %s\n", extension->pid(), name.c_str());
    std::fclose(file);
    std::rename(temp.c_str(), argv[2]);
  }
  while (true) {
    client.Send(ipc::kHeartPayload, sizeof(ipc::kHeartPayload), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}
