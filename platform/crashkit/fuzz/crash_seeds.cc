// crash_seeds DIR: writes the crash wire fuzzer's seeds into DIR (created when missing).
// The real crash client registers (with no entries, and with entries holding non-ASCII
// text and texts longer than the server keeps), asks for a dump and for an upload, and
// hangs up; a listener in its place records the packets it sent.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/crashkit/crash_channel.h"
#include "platform/crashkit/exception_handler.h"
#include "platform/crashkit/fuzz/crash_packets.h"
#include "tests/support/fuzz_folder.h"

namespace {

const wchar_t kPipe[] = L"\\\\.\\pipe\\CrashSeeds\\Server";

// Takes one client and records its packets until it hangs up, answering as the server.
std::vector<std::string> Record(int listen_fd) {
  std::vector<std::string> packets;
  const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  char buffer[crashkit::kMaxMessage];
  ssize_t n = 0;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
    packets.emplace_back(buffer, static_cast<size_t>(n));
    if (buffer[0] == 'R')
      send(fd, "A", 1, MSG_NOSIGNAL);
    else if (buffer[0] == 'D')
      send(fd, "K\1seed-dump", 11, MSG_NOSIGNAL);
  }
  close(fd);
  return packets;
}

std::string ClientSession(int listen_fd,
                          const crashkit::CustomClientInfo* entries,
                          bool dump,
                          uint32_t upload) {
  std::vector<std::string> packets;
  std::thread listener([&] { packets = Record(listen_fd); });
  {
    crashkit::ExceptionHandler client(L"/nowhere", nullptr, nullptr, nullptr,
                                      crashkit::ExceptionHandler::HANDLER_NONE,
                                      crashkit::ExceptionHandler::MiniDumpNormal, kPipe, entries);
    FUZZ_CHECK(client.IsOutOfProcess());
    if (dump)
      client.WriteMinidump();
    if (upload)
      client.RequestUpload(upload);
  }
  listener.join();
  return crashfuzz::JoinPackets(packets);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = fuzzsupport::SeedFolders(argc, argv);
  if (dir.empty())
    return 2;
  fuzzsupport::FuzzFolder runtime("crash-seeds");
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  const std::string path = crashkit::SocketPathForPipe(kPipe);
  sockaddr_un address{};
  FUZZ_CHECK(!path.empty() && path.size() < sizeof(address.sun_path));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listen_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(listen_fd >= 0);
  FUZZ_CHECK(bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
  FUZZ_CHECK(listen(listen_fd, 4) == 0);

  const crashkit::CustomClientInfo entries = {
      {L"ptype", L"renderer"},
      {L"version", L"3.2.1"},
      {L"lesson", L"Grüße \u4f60\u597d \U0001F600"},
      {std::wstring(80, L'n'), std::wstring(200, L'v')},
  };
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"register-empty", ClientSession(listen_fd, nullptr, false, 0)},
      {"register-entries", ClientSession(listen_fd, &entries, false, 0)},
      {"dump-and-upload", ClientSession(listen_fd, &entries, true, 7)},
      {"upload-only", ClientSession(listen_fd, nullptr, false, 0xfffffffeu)},
  };
  close(listen_fd);
  unlink(path.c_str());
  for (const auto& seed : seeds)
    fuzzsupport::WriteWholeFile(dir + "/" + seed.name, seed.bytes);
  return 0;
}
