/*
 * Plays an SNTP server on a loopback UDP socket, in a thread that the constructor starts once the
 * socket is bound. Serve polls for a request, counts it, fills in a 48-byte reply and sends it,
 * with behaviour_ choosing where it departs from a proper answer. Release and the destructor reach
 * a held reply through mutex_ and released_cv_. The sockets are closed only after the thread has
 * been joined.
 */
#include "pagehost/net/tests/sntp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// Port 0 lets the kernel pick a free port. Returns -1 when the socket cannot be created or bound.
int BindLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

void PutNtpTime(unsigned char* bytes, int64_t unix_micros) {
  // NTP counts seconds from 1900, which is 2208988800 seconds before the Unix epoch, and the
  // fraction in units of 1/2^32 second. Half a second, 500000 microseconds, becomes 2147483648.
  // Both halves go out in network byte order.
  const uint32_t seconds = htonl(static_cast<uint32_t>(unix_micros / 1000000 + 2208988800LL));
  const uint32_t fraction = htonl(static_cast<uint32_t>((unix_micros % 1000000) * 4294.967296));
  std::memcpy(bytes, &seconds, 4);
  std::memcpy(bytes + 4, &fraction, 4);
}

// This machine's wall clock in microseconds, read from the kernel itself: a test that steps
// this process's wall clock (tests/support/wall_clock_shift.h replaces clock_gettime) does
// not step the server's, while a step or pause of the machine's clock moves both the server
// and the clients it answers, as a real server's time and theirs would agree.
int64_t MachineWallClockMicros() {
  struct timespec now = {};
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

SntpResponder::SntpResponder(Behaviour behaviour, int64_t offset_ms, int delay_ms, uint16_t port)
    : behaviour_(behaviour), offset_ms_(offset_ms), delay_ms_(delay_ms) {
  fd_ = BindLoopback(port);
  other_fd_ = BindLoopback(0);
  if (fd_ < 0)
    return;
  struct sockaddr_in bound = {};
  socklen_t length = sizeof(bound);
  // Asks which port was really bound, since the caller may have passed 0.
  getsockname(fd_, reinterpret_cast<struct sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  thread_ = std::thread(&SntpResponder::Serve, this);
}

SntpResponder::~SntpResponder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex so that WaitForRelease cannot test its condition, miss the
    // notification and then sleep for good.
    running_ = false;
  }
  released_cv_.notify_all();
  if (thread_.joinable())
    thread_.join();
  if (fd_ >= 0)
    close(fd_);
  if (other_fd_ >= 0)
    close(other_fd_);
}

void SntpResponder::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

bool SntpResponder::WaitForRelease() {
  std::unique_lock<std::mutex> lock(mutex_);
  released_cv_.wait(lock, [this] { return released_ || !running_; });
  return running_;
}

void SntpResponder::Serve() {
  while (running_) {
    struct pollfd wait = {fd_, POLLIN, 0};
    // The 20 ms limit lets the loop notice a cleared running_ even when no request comes, which
    // keeps the destructor's join short.
    if (poll(&wait, 1, 20) <= 0)
      continue;
    unsigned char request[48];
    struct sockaddr_in peer = {};
    socklen_t peer_length = sizeof(peer);
    const ssize_t got = recvfrom(fd_, request, sizeof(request), 0,
                                 reinterpret_cast<struct sockaddr*>(&peer), &peer_length);
    if (got != 48)
      continue;
    // Counted before any reply is made, so silent and held requests show up in requests() at once.
    ++requests_;
    if (behaviour_ == Behaviour::kSilent)
      continue;
    const auto server_now_us = [this] { return MachineWallClockMicros() + offset_ms_ * 1000; };
    const int64_t received_us = server_now_us();
    unsigned char reply[48] = {};
    reply[0] = behaviour_ == Behaviour::kClientMode ? 0x1B : 0x1C;  // version 3, mode 3 or 4
    reply[1] = behaviour_ == Behaviour::kUnsynced ? 0 : 2;
    std::memcpy(reply + 24, request + 40, 8);  // originate = the client's transmit
    PutNtpTime(reply + 32, received_us);
    // The hold lies between the receive and transmit times, so a client can subtract it as time
    // spent in the server. With kDelay both stamps are equal, and the sleep looks like network
    // delay.
    if (behaviour_ == Behaviour::kHold && !WaitForRelease())
      break;
    if (behaviour_ != Behaviour::kNoTransmit)
      PutNtpTime(reply + 40, behaviour_ == Behaviour::kHold ? server_now_us() : received_us);
    if (behaviour_ == Behaviour::kDelay)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    const int from = behaviour_ == Behaviour::kSpoofedPort ? other_fd_ : fd_;
    // Forty bytes end just before the transmit timestamp, which fills bytes 40 to 47.
    const size_t size = behaviour_ == Behaviour::kShort ? 40 : 48;
    sendto(from, reply, size, 0, reinterpret_cast<struct sockaddr*>(&peer), peer_length);
  }
}
