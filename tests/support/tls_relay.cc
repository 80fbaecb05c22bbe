/*
 * Terminates TLS on a loopback port and copies the decrypted bytes to and from a plain TCP port.
 * Start prepares the certificate, the context and the listening socket before it launches the
 * accept thread, which gives each connection a worker running Serve. The workers share the
 * context, the running flag and the mutex-guarded list of open sockets; Stop uses that list to
 * wake them, and frees the context only after joining them.
 */
#include "tests/support/tls_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/loopback_http_server.h"
#include "tests/support/tls_test_server.h"

namespace testsupport {
namespace {

int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, so the loop moves on by what was accepted. MSG_NOSIGNAL
    // turns a closed peer into an error return.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TlsRelay::~TlsRelay() {
  Stop();
}

bool TlsRelay::Start(const std::string& dir, uint16_t target_port) {
  // OpenSSL writes with write(2): a browser that drops a connection must not end the test.
  signal(SIGPIPE, SIG_IGN);
  if (!MakeLoopbackCertificate(dir))
    return false;
  context_ = SSL_CTX_new(TLS_server_method());
  if (!context_ ||
      SSL_CTX_use_certificate_file(context_, (dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
    return false;
  }
  listen_fd_ = ListenOnLoopback(&port_);
  if (listen_fd_ < 0)
    return false;
  target_port_ = target_port;
  running_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TlsRelay::Stop() {
  // The exchange lets the joins run once, however often Stop is called. The cleanup below it also
  // serves a Start that failed halfway.
  if (running_.exchange(false)) {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (accept_thread_.joinable())
      accept_thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Wakes workers blocked inside SSL_accept or SSL_read, where they do not look at running_.
      for (int fd : open_fds_)
        ::shutdown(fd, SHUT_RDWR);
      // The threads are moved out so they can be joined without the lock: Serve takes the same
      // mutex before it returns, and joining under it would deadlock.
      workers.swap(workers_);
    }
    for (std::thread& worker : workers)
      worker.join();
  }
  if (listen_fd_ >= 0)
    ::close(listen_fd_);
  listen_fd_ = -1;
  if (context_)
    SSL_CTX_free(context_);
  context_ = nullptr;
}

void TlsRelay::AcceptLoop() {
  while (running_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (!running_)
        break;
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection accepted just as Stop began is closed here and gets no worker.
    if (!running_) {
      ::close(fd);
      break;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TlsRelay::Serve(int fd) {
  SSL* ssl = SSL_new(context_);
  const int plain = ConnectLoopback(target_port_);
  if (ssl && plain >= 0 && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    char buffer[16384];
    bool open = true;
    while (open && running_) {
      // Bytes TLS has already decrypted do not show on the socket: take them first.
      if (SSL_pending(ssl) == 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {plain, POLLIN, 0}};
        // The 100 ms limit makes an idle connection look at running_ again.
        if (::poll(fds, 2, 100) <= 0)
          continue;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(plain, buffer, sizeof(buffer), 0);
          // Zero from recv means the target closed its side; that or an error ends the relay.
          open = n > 0 && SSL_write(ssl, buffer, static_cast<int>(n)) == n;
          continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
      }
      const int n = SSL_read(ssl, buffer, sizeof(buffer));
      open = n > 0 && SendAll(plain, buffer, static_cast<size_t>(n));
    }
    SSL_shutdown(ssl);
  }
  if (ssl)
    SSL_free(ssl);
  if (plain >= 0)
    ::close(plain);
  std::lock_guard<std::mutex> lock(mutex_);
  // Removed from the list and closed under one lock, so Stop cannot shut down a descriptor number
  // that has since been reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace testsupport
