/*
 * Runs openssl as a child process to serve HTTPS on a loopback port. Start makes the key and
 * certificate, picks a port, spawns the server and polls with bare connects until one succeeds or
 * the wait runs out. The destructor kills the child, so the server lasts no longer than its
 * object.
 */
#include "tests/support/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "base/os/process.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return up;
}

}  // namespace

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero, which asks the kernel to choose a free port; getsockname then tells
  // which one.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TlsTestServer::~TlsTestServer() {
  if (process_)
    process_->Kill();
}

bool MakeLoopbackCertificate(const std::string& dir) {
  // -nodes leaves the key unencrypted, so no passphrase is asked for. The address stands in
  // subjectAltName as well, where browsers look for it.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
      "'/CN=127.0.0.1' -addext 'subjectAltName=IP:127.0.0.1' -keyout " +
      ShellWord(dir + "/key.pem") + " -out " + ShellWord(dir + "/cert.pem") + " >/dev/null 2>&1";
  return system(make.c_str()) == 0;
}

bool TlsTestServer::Start(const std::string& dir) {
  const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
  if (!MakeLoopbackCertificate(dir))
    return false;
  // Chosen after the slow key generation, to keep short the time in which another process could
  // take the port.
  port_ = FreeLoopbackPort();
  int error = 0;
  process_ =
      plat::Process::Spawn("/usr/bin/openssl",
                           {"s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port_),
                            "-cert", cert, "-key", key, "-www"},
                           &error);
  // Waiting for the listening socket (rather than retrying page loads) keeps the browser
  // from holding sockets that block this one-connection-at-a-time server; a bare connect
  // costs it one failed handshake.
  return process_ != nullptr && PollUntil([this] { return Listening(port_); }, 10000);
}

}  // namespace testsupport
