/*
 * Start binds a seqpacket socket and launches an accept thread, which gives each connection its
 * own thread in ServeClient. That thread checks who the peer is, answers its registration, then
 * serves dump and upload requests until receiving fails, calling the owner's callbacks along the
 * way. The lists of client descriptors and client threads are shared between these threads and
 * change under clients_mutex_. Shutdown has a fixed order: stop accepting, shut down the remaining
 * sockets so that blocked reads return, join the client threads, and only then close the listener
 * and the wake pipe.
 */
#include "platform/crashkit/crash_generation_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "base/common/utf8.h"
#include "base/os/core_dump.h"
#include "platform/crashkit/crash_channel.h"

namespace crashkit {
namespace {

constexpr int kDumpTimeoutMs = 60000;

bool ReadU32(const std::string& message, size_t* pos, uint32_t* value) {
  // On failure *pos stays where it was. The value is copied in host byte order, which suits a
  // socket whose two ends share a machine, and memcpy allows any alignment.
  if (*pos + 4 > message.size())
    return false;
  std::memcpy(value, message.data() + *pos, 4);
  *pos += 4;
  return true;
}

bool ReadText(const std::string& message, size_t* pos, std::wstring* text) {
  uint32_t length = 0;
  // A length that runs past the packet is refused before anything is cut out: a length of 5 with 3
  // bytes left fails. By then *pos has already moved past the length field.
  if (!ReadU32(message, pos, &length) || *pos + length > message.size())
    return false;
  *text = plat::Utf8ToWide(message.substr(*pos, length));
  *pos += length;
  return true;
}

// Parses a registration message; false when it is malformed.
bool ParseRegistration(const std::string& message, pid_t* pid, CustomClientInfo* entries) {
  size_t pos = 1;
  uint32_t raw_pid = 0;
  uint32_t count = 0;
  if (message.empty() || message[0] != 'R' || !ReadU32(message, &pos, &raw_pid) ||
      !ReadU32(message, &pos, &count) || count > 64)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring name;
    std::wstring value;
    if (!ReadText(message, &pos, &name) || !ReadText(message, &pos, &value))
      return false;
    // Entries read before a later failure stay in the list, so it is meaningful only when the
    // result is true.
    entries->emplace_back(name, value);
  }
  *pid = static_cast<pid_t>(raw_pid);
  // Leftover bytes make the message malformed. With a count of 0, only a packet of exactly 1 + 4 +
  // 4 = 9 bytes passes.
  return pos == message.size();
}

// Builds 32 random hex digits in groups of 8-4-4-4-12, 36 characters with the hyphens. Each digit
// uses the low four bits of one random draw.
std::string NewDumpId() {
  std::random_device random;
  const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20)
      id += '-';
    id += hex[random() & 15];
  }
  return id;
}

bool Receive(int fd, std::string* message) {
  char buffer[kMaxMessage];
  // A seqpacket socket keeps packet boundaries, so one recv yields one message and no reassembly
  // is needed. Zero (peer closed, or an empty packet) and errors both end the session.
  const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
  if (n <= 0)
    return false;
  message->assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

// Opens nothing; that is left to Start. Callbacks may be null, and a null dump_path leaves
// dump_path_ empty, which makes WriteDump refuse every request.
CrashGenerationServer::CrashGenerationServer(const std::wstring& pipe_name,
                                             void* /*pipe_security*/,
                                             OnClientConnectedCallback connect_callback,
                                             void* connect_context,
                                             OnClientDumpRequestCallback dump_callback,
                                             void* dump_context,
                                             OnClientExitedCallback exit_callback,
                                             void* exit_context,
                                             OnClientUploadRequestCallback upload_request_callback,
                                             void* upload_context,
                                             bool generate_dumps,
                                             const std::wstring* dump_path)
    : pipe_name_(pipe_name),
      connect_callback_(connect_callback),
      connect_context_(connect_context),
      dump_callback_(dump_callback),
      dump_context_(dump_context),
      exit_callback_(exit_callback),
      exit_context_(exit_context),
      upload_callback_(upload_request_callback),
      upload_context_(upload_context),
      generate_dumps_(generate_dumps),
      dump_path_(dump_path ? plat::WideToUtf8(*dump_path) : std::string()) {}

CrashGenerationServer::~CrashGenerationServer() {
  stopping_ = true;
  if (wake_pipe_[1] >= 0) {
    // The accept thread waits in poll without a timeout, so setting stopping_ would not wake it;
    // this byte does.
    const char byte = 1;
    (void)!write(wake_pipe_[1], &byte, 1);
  }
  if (accept_thread_.joinable())
    accept_thread_.join();
  {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    // Shut down, not closed: ServeClient still owns the descriptor and closes it through
    // ForgetClient. The lock keeps that close from happening between reading the number and using
    // it.
    for (int fd : client_fds_)
      shutdown(fd, SHUT_RDWR);
  }
  // Joined without clients_mutex_, because a finishing client thread needs that mutex in
  // ForgetClient and would deadlock. The accept thread has ended, so it adds no more threads.
  for (ClientThread& client : client_threads_) {
    if (client.thread.joinable())
      client.thread.join();
  }
  // When Start gave up because another server answered, listen_fd_ is still -1 and that server's
  // socket file is left alone.
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  for (int fd : wake_pipe_) {
    if (fd >= 0)
      close(fd);
  }
}

bool CrashGenerationServer::Start() {
  socket_path_ = SocketPathForPipe(pipe_name_);
  sockaddr_un address{};
  // A path of exactly the size of sun_path is refused too, since the terminating zero must also
  // fit.
  if (socket_path_.empty() || socket_path_.size() >= sizeof(address.sun_path))
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);

  // A socket file left by a server that is gone is replaced; a live server keeps it.
  int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return false;
  const bool answered = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(probe);
  if (answered)
    return false;
  struct stat existing {};
  // lstat judges a symbolic link itself, not its target, so anything other than a real socket is
  // left in place and Start fails.
  if (lstat(socket_path_.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode))
      return false;
    unlink(socket_path_.c_str());
  }

  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    return false;
  // The mode is set before listen, so no client can connect until the socket file is 0600.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(socket_path_.c_str(), 0600) != 0 || listen(listen_fd_, 16) != 0 ||
      pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  accept_thread_ = std::thread(&CrashGenerationServer::AcceptLoop, this);
  return true;
}

void CrashGenerationServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
      continue;
    // Tested before the listener, so shutdown wins over a connection that is waiting at the same
    // moment.
    if (fds[1].revents)
      return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Held until both lists are updated. A client that leaves at once blocks in ForgetClient until
    // then, so its descriptor is listed before it is removed.
    std::lock_guard<std::mutex> lock(clients_mutex_);
    JoinFinishedClients();
    client_fds_.push_back(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    client_threads_.push_back(
        {std::thread(&CrashGenerationServer::ServeClient, this, fd, done), done});
  }
}

void CrashGenerationServer::JoinFinishedClients() {
  for (auto it = client_threads_.begin(); it != client_threads_.end();) {
    // The flag is set after ForgetClient has released clients_mutex_, so joining while the caller
    // holds that mutex cannot deadlock.
    if (*it->done) {
      // Past its last step: the join returns at once.
      it->thread.join();
      it = client_threads_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t CrashGenerationServer::ClientThreadCount() {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  JoinFinishedClients();
  return client_threads_.size();
}

void CrashGenerationServer::ServeClient(int fd, std::shared_ptr<std::atomic<bool>> done) {
  // Declared before the other locals and therefore destroyed after them, on every return path, so
  // the flag goes up only when the client's data is gone.
  struct MarkDone {
    std::atomic<bool>& done;
    ~MarkDone() { done = true; }
  } markDone{*done};
  ucred peer{};
  socklen_t length = sizeof(peer);
  std::string message;
  pid_t pid = 0;
  CustomClientInfo entries;
  // The checks run left to right: a peer under another uid is turned away before any of its bytes
  // are read.
  const bool accepted = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                        peer.uid == getuid() && Receive(fd, &message) &&
                        ParseRegistration(message, &pid, &entries) && pid == peer.pid;
  // MSG_NOSIGNAL turns a vanished peer into a send error instead of a SIGPIPE. A refused client
  // triggers neither the connect nor the exit callback.
  if (!accepted || send(fd, "A", 1, MSG_NOSIGNAL) != 1) {
    ForgetClient(fd);
    return;
  }
  // Lives on this thread's stack, so the pointer handed to the callbacks is invalid once the exit
  // callback has returned.
  const ClientInfo client(pid, std::move(entries));
  if (connect_callback_)
    connect_callback_(connect_context_, &client);
  while (Receive(fd, &message)) {
    if (message == "D") {
      std::string dump_id;
      std::wstring dump_file;
      const bool written = WriteDump(client, &dump_id, &dump_file);
      // The status is appended as a char, so a zero byte survives. Success gives 1 + 1 + 36 = 38
      // bytes; with dumps turned off the id is empty and the reply is 2 bytes.
      const std::string reply = std::string("K") + (written ? '\1' : '\0') + dump_id;
      // Sent before the owner's callback, so a slow callback does not delay the answer.
      send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (dump_callback_)
        dump_callback_(dump_context_, &client, written ? &dump_file : nullptr);
    } else if (message.size() == 5 && message[0] == 'U') {
      uint32_t crash_id = 0;
      std::memcpy(&crash_id, message.data() + 1, 4);
      if (upload_callback_)
        upload_callback_(upload_context_, crash_id);
    }
  }
  ForgetClient(fd);
  if (exit_callback_)
    exit_callback_(exit_context_, &client);
}

void CrashGenerationServer::ForgetClient(int fd) {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  for (auto it = client_fds_.begin(); it != client_fds_.end(); ++it) {
    if (*it == fd) {
      // Removed and closed under one lock. A closed number can be reused by the next accept, and a
      // stale entry would make the destructor shut down the wrong connection.
      client_fds_.erase(it);
      break;
    }
  }
  close(fd);
}

bool CrashGenerationServer::WriteDump(const ClientInfo& client,
                                      std::string* dump_id,
                                      std::wstring* dump_file) {
  if (!generate_dumps_ || dump_path_.empty())
    return false;
  *dump_id = NewDumpId();
  const std::string path = dump_path_ + "/" + *dump_id + ".dmp";
  if (!plat::WriteCoreDump(client.pid(), path, kDumpTimeoutMs)) {
    // No debugger here (or it could not attach): a record of the crash stands in.
    const std::string record = "{\"pid\":" + std::to_string(client.pid()) +
                               ",\"time\":" + std::to_string(std::time(nullptr)) + "}\n";
    // O_EXCL makes open fail if the path already exists, even as a symbolic link.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
      return false;
    // A short write counts as failure, so a truncated record is not reported as a dump.
    const bool whole =
        write(out, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(out);
    if (!whole)
      return false;
  }
  chmod(path.c_str(), 0600);
  *dump_file = plat::Utf8ToWide(path);
  return true;
}

}  // namespace crashkit
