/*
 * Registers this process with a crash server over a local packet socket and, on a fatal signal or
 * on request, asks it for a dump and waits for the answer. The constructor registers first and
 * hooks the signals second, so a crash finds the socket ready. The signal path reaches its object
 * through one process-wide pointer, set to the handler that hooked the signals last. A failed
 * registration leaves the socket at -1, and dump requests then fail at once while the callback
 * still runs.
 */
#include "platform/crashkit/exception_handler.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/common/utf8.h"
#include "platform/crashkit/crash_channel.h"
#include "platform/crashkit/fatal_signals.h"

namespace crashkit {
namespace {

std::atomic<ExceptionHandler*> g_current{nullptr};
std::atomic<int> g_dump_wait_ms{30000};
// Set by the first fatal signal and not cleared, so a further one returns before the filter, the
// request and the callback.
std::atomic<bool> g_handling{false};

// Writes the value in the machine's own byte order, as both ends of the socket run on one machine.
void AppendU32(std::string* message, uint32_t value) {
  message->append(reinterpret_cast<const char*>(&value), 4);
}

// The length counts UTF-8 bytes, not characters: "ptype" becomes the number 5 and five bytes, nine
// in all.
void AppendText(std::string* message, const std::wstring& text) {
  const std::string utf8 = plat::WideToUtf8(text);
  AppendU32(message, static_cast<uint32_t>(utf8.size()));
  message->append(utf8);
}

// The monotonic clock keeps a change of the system time from stretching or cutting a wait.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ExceptionHandler::ExceptionHandler(const std::wstring& dump_path,
                                   FilterCallback filter,
                                   MinidumpCallback callback,
                                   void* callback_context,
                                   int handler_types,
                                   DumpType /*dump_type*/,
                                   const wchar_t* pipe_name,
                                   const CustomClientInfo* custom_info)
    : dump_path_(dump_path), filter_(filter), callback_(callback), context_(callback_context) {
  if (pipe_name)
    Register(pipe_name, custom_info);
  if (handler_types != HANDLER_NONE) {
    g_current = this;
    InstallFatalSignalHandlers(&ExceptionHandler::OnFatalSignal);
  }
}

ExceptionHandler::~ExceptionHandler() {
  ExceptionHandler* self = this;
  // Only the handler that is still current unhooks the signals; destroying an older one leaves its
  // successor's hooks alone. The exchange overwrites its first argument on failure, hence the
  // local copy of this.
  if (g_current.compare_exchange_strong(self, nullptr))
    RestoreFatalSignalHandlers();
  if (fd_ >= 0)
    close(fd_);
}

void ExceptionHandler::set_dump_wait_ms(int milliseconds) {
  g_dump_wait_ms = milliseconds;
}

bool ExceptionHandler::Register(const std::wstring& pipe_name,
                                const CustomClientInfo* custom_info) {
  const std::string path = SocketPathForPipe(pipe_name);
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  ucred server{};
  socklen_t length = sizeof(server);
  // The peer must run under our own user id, checked before it gets any data or the consent to
  // trace us.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 || server.uid != getuid()) {
    close(fd);
    return false;
  }
  // The server's debugger attaches to this process when it crashes; under Yama's
  // restricted ptrace that needs our consent, given to the server process only.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(server.pid), 0, 0, 0);

  // Packet layout: 'R', pid, entry count, then a name and a value for each entry. Without entries
  // it is 1 + 4 + 4 = 9 bytes.
  std::string message = "R";
  AppendU32(&message, static_cast<uint32_t>(getpid()));
  const uint32_t count = custom_info ? static_cast<uint32_t>(custom_info->size()) : 0;
  AppendU32(&message, count);
  for (uint32_t i = 0; i < count; ++i) {
    const CustomInfoEntry entry((*custom_info)[i].name, (*custom_info)[i].value);
    AppendText(&message, entry.name);
    AppendText(&message, entry.value);
  }
  char reply = 0;
  pollfd wait_for{fd, POLLIN, 0};
  if (message.size() > kMaxMessage ||
      send(fd, message.data(), message.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(message.size()) ||
      poll(&wait_for, 1, 5000) != 1 || recv(fd, &reply, 1, 0) != 1 || reply != 'A') {
    close(fd);
    return false;
  }
  // Stored only after the server's 'A', which is what lets IsOutOfProcess stand for an accepted
  // registration.
  fd_ = fd;
  return true;
}

bool ExceptionHandler::RequestUpload(uint32_t crash_id) {
  if (fd_ < 0)
    return false;
  std::string message = "U";
  AppendU32(&message, crash_id);
  // The packet is 'U' and four id bytes. True means it was sent; no answer is awaited.
  return send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == 5;
}

bool ExceptionHandler::RequestDumpAndWait(wchar_t* dump_id, int id_capacity) const {
  if (fd_ < 0 || send(fd_, "D", 1, MSG_NOSIGNAL) != 1)
    return false;
  const long long deadline = NowMs() + g_dump_wait_ms.load();
  char reply[80];
  for (;;) {
    // Worked out anew on each pass, so interrupted polls do not extend the total wait.
    const long long left = deadline - NowMs();
    if (left <= 0)
      return false;
    pollfd wait_for{fd_, POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left));
    if (ready < 0)
      continue;  // interrupted
    if (ready == 0)
      return false;
    const ssize_t n = recv(fd_, reply, sizeof(reply), 0);
    // An answer is 'K', a status byte and the id. A server that hung up gives n == 0 and ends here
    // as a failure.
    if (n < 2 || reply[0] != 'K')
      return false;
    // No terminator is written, so the caller must pass a zero-filled array. "K\1seed-dump" has n
    // = 11 and fills dump_id[0] to dump_id[8]; a capacity of 64 keeps at most 63 characters.
    for (ssize_t i = 2; i < n && i - 2 < id_capacity - 1; ++i)
      dump_id[i - 2] = static_cast<wchar_t>(static_cast<unsigned char>(reply[i]));
    return reply[1] == 1;
  }
}

bool ExceptionHandler::WriteMinidump() {
  wchar_t dump_id[64] = {};
  const bool succeeded = RequestDumpAndWait(dump_id, 64);
  if (callback_)
    callback_(dump_path_.c_str(), dump_id, context_, succeeded);
  return succeeded;
}

void ExceptionHandler::OnFatalSignal(int /*signal_number*/) {
  ExceptionHandler* self = g_current.load();
  if (!self || g_handling.exchange(true))
    return;
  // Returning, here as elsewhere, hands control back to the signal dispatcher, which then ends the
  // process with the signal.
  if (self->filter_ && !self->filter_(self->context_))
    return;
  wchar_t dump_id[64] = {};
  const bool succeeded = self->RequestDumpAndWait(dump_id, 64);
  if (self->callback_)
    self->callback_(self->dump_path_.c_str(), dump_id, self->context_, succeeded);
}

}  // namespace crashkit
