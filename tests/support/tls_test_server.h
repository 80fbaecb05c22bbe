// A self-signed HTTPS server on 127.0.0.1 (openssl s_server -www with a certificate made for
// 127.0.0.1), for tests of certificate errors. It answers one connection at a time.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Process;
}

namespace testsupport {

class TlsTestServer {
 public:
  TlsTestServer() = default;
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Makes the key and certificate in |dir|, starts the server and waits until it listens.
  bool Start(const std::string& dir);
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int port_ = 0;
  std::shared_ptr<plat::Process> process_;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Makes |dir|/key.pem and a self-signed |dir|/cert.pem for 127.0.0.1 (openssl req).
bool MakeLoopbackCertificate(const std::string& dir);

}  // namespace testsupport
