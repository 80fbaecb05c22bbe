// A loopback SNTP server for tests: answers each request on 127.0.0.1 with a server reply
// whose clock runs offset_ms ahead of this machine's, or misbehaves as told. The server's
// clock is taken from the wall clock once, at construction, and runs on the monotonic clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class SntpResponder {
 public:
  enum class Behaviour {
    kAnswer,       // a proper reply
    kDelay,        // a proper reply sent after delay_ms (the server's times unchanged)
    kHold,         // a proper reply held until Release(), its transmit time when it goes
    kSilent,       // never answers
    kSpoofedPort,  // a proper reply, but sent from another port
    kClientMode,   // mode 3 instead of 4
    kUnsynced,     // stratum 0
    kNoTransmit,   // transmit timestamp 0
    kShort,        // 40 bytes
  };

  explicit SntpResponder(Behaviour behaviour = Behaviour::kAnswer,
                         int64_t offset_ms = 0,
                         int delay_ms = 0,
                         uint16_t port = 0);
  ~SntpResponder();

  uint16_t port() const { return port_; }
  bool ok() const { return fd_ >= 0; }
  int requests() const { return requests_.load(); }
  // Lets kHold's replies go: the one waiting and every later one.
  void Release();

 private:
  void Serve();
  // kHold: waits for Release(); false when the responder is going.
  bool WaitForRelease();

  const Behaviour behaviour_;
  const int64_t offset_ms_;
  const int delay_ms_;
  int fd_ = -1;
  int other_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> running_{true};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::thread thread_;
};
