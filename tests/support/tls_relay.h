// A TLS front for a loopback server: it listens on 127.0.0.1 with a self-signed certificate
// for 127.0.0.1 (made in a folder the test gives) and relays every connection's decrypted
// bytes to a plain TCP port on 127.0.0.1 and back, so an https page can be served by the
// test's own LoopbackHttpServer. One thread accepts; each connection has a thread of its own.
// Starting one makes the test process ignore SIGPIPE (a peer may drop a connection).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace testsupport {

class TlsRelay {
 public:
  TlsRelay() = default;
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  // Makes the key and certificate in |dir| and listens; connections go to |target_port|.
  bool Start(const std::string& dir, uint16_t target_port);
  void Stop();

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  void AcceptLoop();
  void Serve(int fd);

  SSL_CTX* context_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  uint16_t target_port_ = 0;
  std::atomic<bool> running_{false};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

}  // namespace testsupport
