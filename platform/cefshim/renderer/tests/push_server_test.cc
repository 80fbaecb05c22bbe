// The push server under a low descriptor limit: a connection that arrives while the
// process has no descriptor left is taken once descriptors are free again, and the server
// keeps accepting after it.
#include "renderer/push_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "include/base/cef_logging.h"

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";
const char kOrigin[] = "coursehttp://127.0.0.1:8765";

std::atomic<bool> g_accept_failed{false};

bool NoteAcceptFailure(cef_logging::LogSeverity, const std::string& line) {
  if (line.find("push server cannot accept") != std::string::npos)
    g_accept_failed = true;
  return false;
}

template <typename Condition>
bool WaitFor(Condition condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A loopback TCP socket, not yet connected, whose reads give up after 20 seconds.
int NewClient() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

bool Connect(int fd, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

// Sends a slow call of context 7 on |fd| and returns what came back ("" on none).
std::string SlowCall(int fd, const std::string& call) {
  const std::string body = std::string(kToken) + "\n" + call;
  const std::string request =
      "POST /s/7 HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(kOrigin) +
      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return std::string();
  std::string reply;
  char buffer[4096];
  while (reply.find("\r\n\r\n") == std::string::npos || reply.back() != '}') {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  return reply;
}

class PushServerLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.SetToken(kToken);
    server_.AddContext(7, kOrigin);
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    cef_logging::SetLogMessageHandler(&NoteAcceptFailure);
  }
  void TearDown() override {
    ReleaseDescriptors();
    setrlimit(RLIMIT_NOFILE, &saved_);
    server_.Stop();
    cef_logging::SetLogMessageHandler(nullptr);
  }

  // Takes every descriptor the process may still open, under a limit a little above what
  // it holds now.
  void ExhaustDescriptors(int model) {
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
      const int fd = dup(model);
      if (fd < 0)
        break;
      filler_.push_back(fd);
    }
    ASSERT_EQ(errno, EMFILE);
  }
  void ReleaseDescriptors() {
    for (int fd : filler_)
      close(fd);
    filler_.clear();
  }

  cefshim::PushServer server_{
      [](int32_t, const std::string&) {},
      [](int32_t, const std::string& call, cefshim::PushServer::Answer answer) { answer(call); }};
  rlimit saved_{};
  std::vector<int> filler_;
};

TEST_F(PushServerLimitsTest, AConnectionRefusedForWantOfDescriptorsIsTakenLater) {
  const int early = NewClient();
  const int later = NewClient();
  ASSERT_GE(early, 0);
  ASSERT_GE(later, 0);
  ExhaustDescriptors(later);
  ASSERT_TRUE(Connect(early, server_.port()));
  // The server has tried to take the connection and found no descriptor for it.
  // (Checked with descriptors free again: a failure report needs some.)
  const bool refused = WaitFor([] { return g_accept_failed.load(); }, 20000);
  ReleaseDescriptors();
  ASSERT_TRUE(refused);

  const std::string first = SlowCall(early, "{\"f\":1}");
  EXPECT_NE(first.find("200 OK"), std::string::npos) << first;
  EXPECT_NE(first.find("{\"f\":1}"), std::string::npos) << first;
  // Later connections are accepted as usual.
  ASSERT_TRUE(Connect(later, server_.port()));
  const std::string second = SlowCall(later, "{\"f\":2}");
  EXPECT_NE(second.find("{\"f\":2}"), std::string::npos) << second;
  EXPECT_EQ(server_.slow_calls(), 2u);
  close(early);
  close(later);
}

}  // namespace
