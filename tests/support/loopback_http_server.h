// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests that need a real
// peer. It records every request and answers with scripted replies: a status and body,
// a delay, a hang (never answers), a close without answering, a chunked body, or a large
// generated body streamed in paced pieces that may stop short. It keeps
// connections alive and counts them, so tests can check connection reuse.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::string path;                                          // before "?"
  std::string query;                                         // after "?", without it
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  int connection = 0;  // 1-based number of the connection that carried it

  // First header with this name, compared case-insensitively; empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers{};
  int delay_ms = 0;                // wait before answering
  bool hang = false;               // never answer (until the server stops)
  bool close = false;              // close the connection without answering
  bool chunked = false;            // send the body with chunked transfer encoding (no length);
                                   // streamed, each piece is one chunk
  bool omit_content_type = false;  // no "Content-Type: text/plain" when |headers| has none
  // Streamed bodies: sent after the headers in pieces of kPieceBytes.
  uint64_t generated_size = 0;  // this many bytes of PatternByte instead of |body|
  int64_t cut_after = -1;       // close after this many body bytes (the length promises all)
  int piece_delay_ms = 0;       // pause before each piece after the first, and before a cut
  // Pauses (delay_ms, piece_delay_ms) end early when the server stops, so a long one stalls a
  // body mid-way for as long as the test runs.
  static constexpr size_t kPieceBytes = 64 * 1024;
};

// The byte at |offset| of a generated body: a sequence whose period (65521, a prime) is no
// power of two, so shifted or lost bytes show.
constexpr uint64_t kPatternPeriod = 65521;
inline char PatternByte(uint64_t offset) {
  return static_cast<char>(((offset % kPatternPeriod) * 7) % 253);
}

// A listening socket on 127.0.0.1 with an ephemeral port (stored in |*port|); -1 on failure.
int ListenOnLoopback(uint16_t* port);

class LoopbackHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();

  // Binds 127.0.0.1 on an ephemeral port and starts serving. False on failure.
  bool Start();
  void Stop();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  std::string Url(const std::string& path_and_query) const { return BaseUrl() + path_and_query; }

  // The reply for requests whose path matches exactly; other paths get the default.
  void SetReply(const std::string& path, const Reply& reply);
  void SetDefaultReply(const Reply& reply);
  // A handler decides every reply (takes precedence over SetReply).
  void SetHandler(Handler handler);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Waits until at least n requests have been recorded; false on time-out.
  bool WaitForRequests(size_t n, int timeout_ms) const;
  int ConnectionCount() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void ServeConnection(int fd, int connection);
  Reply ReplyFor(const RecordedRequest& request);
  bool SendPieces(int fd, const Reply& reply, uint64_t total);
  // Waits |ms| milliseconds, or less when the server stops.
  void Pause(int ms) const;

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<int> connections_{0};
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, Reply> replies_;
  Reply default_reply_;
  Handler handler_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

}  // namespace testsupport
