// What the push server takes from a page's push connection: messages in one WebSocket frame
// or in several (as Chromium sends a long one), with control frames between them, and
// messages too long to take, which are skipped while the connection stays open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/push_server.h"

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";
const char kOrigin[] = "coursehttp://127.0.0.1:8765";
constexpr int32_t kContext = 7;

// One masked client frame: |opcode|, final or not.
std::string ClientFrame(uint8_t opcode, bool final, const std::string& data) {
  std::string frame;
  frame.push_back(static_cast<char>((final ? 0x80 : 0) | opcode));
  const uint64_t n = data.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xff));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i)
      frame.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(mask, 4);
  for (size_t i = 0; i < data.size(); ++i)
    frame.push_back(static_cast<char>(data[i] ^ mask[i % 4]));
  return frame;
}

// A long text as its start, its end and its length.
std::string Short(const std::string& text) {
  if (text.size() <= 64)
    return text;
  return text.substr(0, 16) + "..." + text.substr(text.size() - 8) + " (" +
         std::to_string(text.size()) + ")";
}

class PushMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.SetToken(kToken);
    server_.AddContext(kContext, kOrigin);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    timeval limit{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    Send("GET /c/7?t=" + std::string(kToken) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
         "Origin: " +
         std::string(kOrigin) + "\r\n\r\n");
    const std::string head = ReadUntil("\r\n\r\n");
    ASSERT_EQ(head.compare(0, 12, "HTTP/1.1 101"), 0) << head;
  }
  void TearDown() override {
    if (fd_ >= 0)
      close(fd_);
    server_.Stop();
  }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // What the connection brought up to and with |end| ("" when it closed or went quiet).
  std::string ReadUntil(const std::string& end) {
    char buffer[4096];
    while (in_.find(end) == std::string::npos) {
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0)
        return std::string();
      in_.append(buffer, static_cast<size_t>(n));
    }
    const size_t at = in_.find(end) + end.size();
    std::string taken = in_.substr(0, at);
    in_.erase(0, at);
    return taken;
  }
  // The page messages the server has handed on, once there are |count| of them.
  std::vector<std::string> Messages(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (messages_.size() >= count || std::chrono::steady_clock::now() > end)
          return messages_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::mutex mutex_;
  std::vector<std::string> messages_;
  cefshim::PushServer server_{
      [this](int32_t context, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::to_string(context) + " " + Short(text));
      },
      [](int32_t, const std::string&, cefshim::PushServer::Answer answer) { answer("{}"); }};
  int fd_ = -1;
  std::string in_;
};

TEST_F(PushMessagesTest, AMessageInSeveralFramesArrivesWhole) {
  const std::string part(70000, 'x');
  Send(ClientFrame(0x1, true, R"({"error":{"m":"one frame"}})"));
  // Text, a ping, two continuations; then a message of its own.
  Send(ClientFrame(0x1, false, R"({"error":{"m":")" + part) + ClientFrame(0x9, true, "ping") +
       ClientFrame(0x0, false, part) + ClientFrame(0x0, true, R"("}})") +
       ClientFrame(0x1, true, R"({"error":{"m":"after"}})"));
  EXPECT_NE(ReadUntil("ping"), "");  // answered with a pong between the frames
  EXPECT_EQ(Messages(3), (std::vector<std::string>{
                             R"(7 {"error":{"m":"one frame"}})",
                             "7 " + Short(R"({"error":{"m":")" + part + part + R"("}})"),
                             R"(7 {"error":{"m":"after"}})",
                         }));
}

TEST_F(PushMessagesTest, AMessageTooLongIsSkippedAndTheConnectionStays) {
  const std::string half(600 * 1024, 'y');
  // Longer than the server takes, in one frame and in two.
  Send(ClientFrame(0x1, true, std::string(2 << 20, 'z')));
  Send(ClientFrame(0x1, true, R"({"error":{"m":"first"}})"));
  Send(ClientFrame(0x1, false, half) + ClientFrame(0x0, true, half));
  Send(ClientFrame(0x1, true, R"({"error":{"m":"second"}})"));
  EXPECT_EQ(Messages(2), (std::vector<std::string>{R"(7 {"error":{"m":"first"}})",
                                                   R"(7 {"error":{"m":"second"}})"}));
  // Still open: pushes reach the page.
  server_.Push(kContext, R"({"s":1,"f":1,"a":["still"]})", {}, std::string());
  EXPECT_NE(ReadUntil("still\"]}"), "");
}

}  // namespace
