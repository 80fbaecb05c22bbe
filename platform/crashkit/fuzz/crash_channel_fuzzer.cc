// Sends each input's packets to a running crash server over a real seqpacket socket, as a
// crash client would: the first one (a registration when it starts with 'R'; its pid is
// replaced by ours, as the server accepts only the peer's own pid) then the rest, reading
// the reply to every dump request. Checks that a registration is accepted exactly when it
// is well formed, with its entries decoded and cut to 63 characters, that every dump
// request is answered (no dumps are made here) and every five-byte upload request
// reported, and that the server sees the hang-up.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/common/utf8.h"
#include "platform/crashkit/crash_channel.h"
#include "platform/crashkit/crash_generation_server.h"
#include "platform/crashkit/fuzz/crash_packets.h"
#include "tests/support/fuzz_folder.h"

namespace {

const wchar_t kPipe[] = L"\\\\.\\pipe\\CrashFuzz\\Server";

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  int connected = 0;
  int exited = 0;
  crashkit::CustomClientInfo entries;
  std::vector<uint32_t> uploads;
  int dumps = 0;
};

Seen* g_seen = nullptr;

void OnConnected(void*, const crashkit::ClientInfo* client) {
  std::lock_guard<std::mutex> lock(g_seen->mutex);
  FUZZ_CHECK(client->pid() == getpid());
  ++g_seen->connected;
  g_seen->entries = client->GetCustomInfo();
}

void OnDump(void*, const crashkit::ClientInfo*, const std::wstring* file) {
  std::lock_guard<std::mutex> lock(g_seen->mutex);
  FUZZ_CHECK(file == nullptr);
  ++g_seen->dumps;
}

void OnExited(void*, const crashkit::ClientInfo*) {
  std::lock_guard<std::mutex> lock(g_seen->mutex);
  ++g_seen->exited;
  g_seen->changed.notify_all();
}

void OnUpload(void*, uint32_t crash_id) {
  std::lock_guard<std::mutex> lock(g_seen->mutex);
  g_seen->uploads.push_back(crash_id);
}

void SendPacket(int fd, const std::string& packet) {
  ssize_t n = 0;
  while ((n = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  FUZZ_CHECK(n == static_cast<ssize_t>(packet.size()));
}

uint32_t U32At(const std::string& bytes, size_t pos) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + pos, 4);
  return value;
}

// What a well-formed registration holds, read here on its own; false when it is malformed.
bool ExpectedEntries(const std::string& message, crashkit::CustomClientInfo* entries) {
  if (message.size() < 9 || message[0] != 'R')
    return false;
  const uint32_t count = U32At(message, 5);
  if (count > 64)
    return false;
  size_t pos = 9;
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring texts[2];
    for (std::wstring& text : texts) {
      if (message.size() - pos < 4)
        return false;
      const uint32_t length = U32At(message, pos);
      pos += 4;
      if (message.size() - pos < length)
        return false;
      text = plat::Utf8ToWide(message.substr(pos, length));
      pos += length;
    }
    entries->emplace_back(texts[0], texts[1]);
  }
  return pos == message.size();
}

// One packet from the server, or "" once it hung up. libFuzzer's own timer signals can
// interrupt the wait.
std::string ReceiveReply(int fd) {
  char buffer[256];
  ssize_t n = 0;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) < 0 && errno == EINTR) {
  }
  FUZZ_CHECK(n >= 0);
  return std::string(buffer, static_cast<size_t>(n));
}

// Waits until the server's client threads have ended: what a client's thread held (its
// registration, its last packet) is freed before libFuzzer counts this input's allocations,
// which would otherwise report it as leaked.
void WaitForClientThreads(crashkit::CrashGenerationServer* server) {
  while (server->ClientThreadCount() != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

crashkit::CrashGenerationServer* StartServer() {
  static fuzzsupport::FuzzFolder runtime("crash-wire-fuzz");
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  static Seen seen;
  g_seen = &seen;
  auto* server =
      new crashkit::CrashGenerationServer(kPipe, nullptr, &OnConnected, nullptr, &OnDump, nullptr,
                                          &OnExited, nullptr, &OnUpload, nullptr, false, nullptr);
  FUZZ_CHECK(server->Start());
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crashkit::CrashGenerationServer* server = StartServer();
  static const std::string path = crashkit::SocketPathForPipe(kPipe);
  std::vector<std::string> packets = crashfuzz::SplitPackets(data, size);
  if (packets.empty() || packets[0].empty())
    return 0;  // an empty first packet reads as a hang-up
  if (packets[0].size() >= 5) {
    const uint32_t pid = static_cast<uint32_t>(getpid());
    std::memcpy(&packets[0][1], &pid, 4);
  }
  crashkit::CustomClientInfo expected;
  const bool well_formed = ExpectedEntries(packets[0], &expected);
  {
    std::lock_guard<std::mutex> lock(g_seen->mutex);
    g_seen->connected = g_seen->exited = g_seen->dumps = 0;
    g_seen->entries.clear();
    g_seen->uploads.clear();
  }

  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
  SendPacket(fd, packets[0]);
  const std::string answer = ReceiveReply(fd);
  FUZZ_CHECK(answer == (well_formed ? "A" : ""));
  if (!well_formed) {
    close(fd);
    WaitForClientThreads(server);
    std::lock_guard<std::mutex> lock(g_seen->mutex);
    FUZZ_CHECK(g_seen->connected == 0);
    return 0;
  }

  std::vector<uint32_t> expected_uploads;
  int expected_dumps = 0;
  for (size_t i = 1; i < packets.size(); ++i) {
    const std::string& packet = packets[i];
    if (packet.empty())
      break;  // the server takes it for the hang-up
    SendPacket(fd, packet);
    if (packet == "D") {
      ++expected_dumps;
      FUZZ_CHECK(ReceiveReply(fd) == std::string("K\0", 2));
    } else if (packet.size() == 5 && packet[0] == 'U') {
      expected_uploads.push_back(U32At(packet, 1));
    }
  }
  close(fd);

  std::unique_lock<std::mutex> lock(g_seen->mutex);
  g_seen->changed.wait(lock, [] { return g_seen->exited == 1; });
  FUZZ_CHECK(g_seen->connected == 1);
  FUZZ_CHECK(g_seen->dumps == expected_dumps);
  FUZZ_CHECK(g_seen->uploads == expected_uploads);
  FUZZ_CHECK(g_seen->entries.size() == expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const crashkit::CustomInfoEntry& entry = g_seen->entries[i];
    FUZZ_CHECK(entry.name.size() < crashkit::kCustomInfoEntryMaxLength);
    FUZZ_CHECK(entry.value.size() < crashkit::kCustomInfoEntryMaxLength);
    FUZZ_CHECK(entry.name == expected[i].name && entry.value == expected[i].value);
  }
  lock.unlock();
  WaitForClientThreads(server);
  return 0;
}
