/*
 * Moves framed messages between this process and the peer of a Unix-domain stream socket. Under
 * mutex_, an outgoing frame goes either straight to the socket from the sending thread, when the
 * link is idle, or through queue_ to the writer thread that the constructor starts. Replies may
 * use a second socket with its own lock, reply_mutex_, which is taken before mutex_ when both are
 * held. Close first refuses new frames, then lets the writer drain the queue, and only then closes
 * the sockets.
 */
#include "renderer/link_client.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace cefshim {

namespace {

// Frames up to this size go out from the sending thread when the link is idle; the socket's
// buffer takes them without blocking.
constexpr size_t kDirectWriteMax = 64 * 1024;

}  // namespace

LinkClient::LinkClient(int fd) : fd_(fd) {
  // Started in the body, once the mutex, condition variable and queue it uses are constructed.
  writer_ = std::thread([this] { WriterLoop(); });
}

LinkClient::~LinkClient() {
  Close();
}

int LinkClient::Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the zeroed address supplies.
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool LinkClient::Send(LinkFrameKind kind,
                      int32_t browser_id,
                      const std::string& payload,
                      const std::string& coalesce_key) {
  std::string bytes = MakeLinkFrame(kind, browser_id, payload);
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_ || broken_)
    return false;
  ++accepted_;
  if (!coalesce_key.empty()) {
    // Send removes the older frame before adding its successor, so at most one match exists.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->key == coalesce_key) {
        queue_.erase(it);
        ++dropped_;
        break;
      }
    }
  }
  // An empty queue is not enough: the writer pops a frame before writing it, and writing_ covers
  // that gap.
  if (queue_.empty() && !writing_ && bytes.size() <= kDirectWriteMax) {
    // Nothing ahead of it: written here, in order, under the lock, unless the socket is full.
    ssize_t n;
    do {
      n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      // After 1000 of 5000 bytes, the other 4000 must follow before another frame, so this blocks
      // with the lock held.
      if (static_cast<size_t>(n) < bytes.size() && !WriteAll(fd_, bytes.substr(n))) {
        broken_ = true;
        return false;
      }
      ++sent_;
      return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      broken_ = true;
      return false;
    }
  }
  queue_.push_back(Outgoing{std::move(bytes), coalesce_key});
  cv_.notify_one();
  return true;
}

void LinkClient::SetReplySocket(int fd) {
  std::lock_guard<std::mutex> lock(reply_mutex_);
  if (reply_fd_ >= 0)
    close(reply_fd_);
  reply_fd_ = fd;
}

bool LinkClient::SendReply(int32_t browser_id, const std::string& payload, uint64_t link_frames) {
  std::unique_lock<std::mutex> lock(reply_mutex_);
  // If link_frames was 7 and the count is now 8, the answer takes the link, behind the eighth
  // frame.
  if (reply_fd_ < 0 || frames_accepted() != link_frames) {
    lock.unlock();
    return Send(LinkFrameKind::kScriptReply, browser_id, payload);
  }
  if (WriteAll(reply_fd_, MakeLinkFrame(LinkFrameKind::kScriptReply, browser_id, payload)))
    return true;
  // The browser closed it (the link goes with it); nothing more is sent on it.
  close(reply_fd_);
  reply_fd_ = -1;
  return false;
}

bool LinkClient::WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that could end the
    // process.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int LinkClient::TakeFrame(LinkFrameReader::Frame* frame) {
  char buffer[64 * 1024];
  for (;;) {
    // Buffered frames come out before the socket is read again, so those received before the peer
    // closed are still delivered.
    int r = reader_.Next(frame);
    if (r != 0)
      return r > 0 ? 1 : -2;
    ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n == 0)
      return -1;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -2;
    }
    reader_.Append(buffer, static_cast<size_t>(n));
  }
}

void LinkClient::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty())
      return;  // closing with nothing left
    Outgoing next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    const bool ok = WriteAll(fd_, next.bytes);
    lock.lock();
    writing_ = false;
    // Part of the frame may be out already, so nothing can follow it on this stream.
    if (!ok) {
      broken_ = true;
      queue_.clear();
      return;
    }
    ++sent_;
  }
}

void LinkClient::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
      return;
    closing_ = true;
    cv_.notify_all();
  }
  // Joined without mutex_, which the writer needs to finish, and before the descriptor it writes
  // to is closed.
  if (writer_.joinable())
    writer_.join();
  SetReplySocket(-1);
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  // Makes a second Close, such as the destructor's, return early.
  fd_ = -1;
}

uint64_t LinkClient::frames_accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

uint64_t LinkClient::frames_sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

uint64_t LinkClient::frames_dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace cefshim
