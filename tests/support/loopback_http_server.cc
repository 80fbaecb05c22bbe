/*
 * Serves HTTP/1.1 to test clients with one accept thread and one worker thread per connection. A
 * worker reads a request into a buffer, picks the reply through the handler or the path table,
 * records the request, then sends, stalls or drops as the reply says, and goes on to the next
 * request on that connection. mutex_ guards the replies, the recorded requests, the workers and
 * their descriptors, while the atomic running_ tells every loop to end. Stop depends on its order:
 * accept thread first, then the connections, then the workers.
 */
#include "tests/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>

#include "base/common/text.h"

namespace testsupport {
namespace {

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error return where SIGPIPE would end the test process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    // Any other status still gets a well-formed line; 201, for example, goes out as "201 Status".
    default:
      return "Status";
  }
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  std::string want = plat::Lower(name);
  for (const auto& [key, value] : headers)
    if (plat::Lower(key) == want)
      return value;
  return std::string();
}

// Tells an absent header from one sent with an empty value, which Header answers alike.
bool RecordedRequest::HasHeader(const std::string& name) const {
  std::string want = plat::Lower(name);
  for (const auto& header : headers)
    if (plat::Lower(header.first) == want)
      return true;
  return false;
}

LoopbackHttpServer::LoopbackHttpServer() {
  default_reply_.status = 200;
  default_reply_.body = "ok";
}

LoopbackHttpServer::~LoopbackHttpServer() {
  Stop();
}

int ListenOnLoopback(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one it took.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

bool LoopbackHttpServer::Start() {
  listen_fd_ = ListenOnLoopback(&port_);
  if (listen_fd_ < 0)
    return false;
  running_ = true;
  // The socket already listens and port_ is set, so clients may connect as soon as Start returns,
  // even before this thread reaches accept.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void LoopbackHttpServer::Stop() {
  // The exchange makes a second call, or one without a successful Start, do nothing; the
  // destructor can therefore call Stop every time.
  if (!running_.exchange(false))
    return;
  // Wake the accept thread first and close the socket only after it has gone, so it
  // never sees the descriptor change under it.
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (accept_thread_.joinable())
    accept_thread_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutdown wakes workers blocked in recv or send but leaves the descriptors to them. A worker
    // removes and closes its descriptor under this same lock, so no number in the list can have
    // been reused.
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  recorded_.notify_all();
  // Joined without the lock, because each worker takes mutex_ on its way out and would otherwise
  // wait for this thread forever.
  for (std::thread& t : workers)
    t.join();
}

std::string LoopbackHttpServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::SetReply(const std::string& path, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = reply;
}

void LoopbackHttpServer::SetDefaultReply(const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_reply_ = reply;
}

void LoopbackHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so the caller can read it while workers go on recording.
  return requests_;
}

size_t LoopbackHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

bool LoopbackHttpServer::WaitForRequests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return requests_.size() >= n; });
}

void LoopbackHttpServer::AcceptLoop() {
  const int listen_fd = listen_fd_;
  while (running_) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (!running_)
        break;
      continue;
    }
    int connection = ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop may have begun while accept was returning; such a connection is counted but gets no
    // worker.
    if (!running_) {
      ::close(fd);
      break;
    }
    // Listed before the worker starts, and under the lock, so the worker's own removal of the
    // descriptor cannot come first.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, connection] { ServeConnection(fd, connection); });
  }
}

void LoopbackHttpServer::Pause(int ms) const {
  if (ms <= 0)
    return;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Slept in 5 ms steps so that Stop does not have to wait out a long delay.
  while (running_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool LoopbackHttpServer::SendPieces(int fd, const Reply& reply, uint64_t total) {
  // A cut only shortens what is sent: with total 200000 and cut_after 70000, pieces of 65536 and
  // 4464 bytes go out. A cut_after at or above the total changes nothing here.
  uint64_t end = total;
  if (reply.cut_after >= 0 && static_cast<uint64_t>(reply.cut_after) < total)
    end = static_cast<uint64_t>(reply.cut_after);
  std::string piece;
  for (uint64_t offset = 0; offset < end && running_;) {
    if (offset > 0)
      Pause(reply.piece_delay_ms);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(Reply::kPieceBytes, end - offset));
    if (reply.generated_size > 0) {
      // One period and one piece of the pattern: any piece is a slice of it.
      static const std::string pattern = [] {
        // A slice starts at 65520 at the latest, so a period plus a piece is long enough for each.
        // The second piece, at offset 65536, starts at 65536 % 65521 = 15.
        std::string p(kPatternPeriod + Reply::kPieceBytes, '\0');
        for (size_t i = 0; i < p.size(); ++i)
          p[i] = PatternByte(i);
        return p;
      }();
      piece.assign(pattern, static_cast<size_t>(offset % kPatternPeriod), n);
    } else {
      piece.assign(reply.body, static_cast<size_t>(offset), n);
    }
    if (reply.chunked) {
      char size_line[32];
      std::snprintf(size_line, sizeof(size_line), "%zx\r\n", piece.size());
      // The chunk framing makes |piece| longer than its share of the body, which is why the offset
      // advances by n.
      piece = size_line + piece + "\r\n";
    }
    if (!SendAll(fd, piece))
      return false;
    offset += n;
  }
  // A cut comes one pause after the last piece, like a peer that stalls and then drops.
  if (end < total)
    Pause(reply.piece_delay_ms);
  // False when the server stopped during the body, so the caller drops the connection and does not
  // finish the reply.
  return running_;
}

Reply LoopbackHttpServer::ReplyFor(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handler_) {
      auto it = replies_.find(request.path);
      return it != replies_.end() ? it->second : default_reply_;
    }
    // Copied out so that SetHandler can replace the handler while this call still runs.
    handler = handler_;
  }
  // Called without the lock, so a handler may look at the recorded requests.
  return handler(request);
}

void LoopbackHttpServer::ServeConnection(int fd, int connection) {
  std::string buffer;
  char chunk[16384];
  // Appends whatever has arrived to |buffer|; false when the peer closed, an error came or Stop
  // shut the socket down.
  auto read_more = [&]() -> bool {
    ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0)
      return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  };

  while (running_) {
    size_t header_end;
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more())
        goto done;
    }
    RecordedRequest request;
    request.connection = connection;
    {
      std::istringstream head(buffer.substr(0, header_end));
      std::string line;
      std::getline(head, line);
      // getline splits at the line feed and leaves the carriage return of the CRLF behind.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      std::istringstream request_line(line);
      std::string version;
      request_line >> request.method >> request.target >> version;
      size_t q = request.target.find('?');
      // Without a "?" q is npos, and substr then takes the whole target.
      request.path = request.target.substr(0, q);
      if (q != std::string::npos)
        request.query = request.target.substr(q + 1);
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
          continue;
        std::string value = line.substr(colon + 1);
        size_t start = value.find_first_not_of(" \t");
        value = start == std::string::npos ? std::string() : value.substr(start);
        request.headers.emplace_back(line.substr(0, colon), value);
      }
    }
    // Only the header block and its blank line go; bytes after it are the start of the body or of
    // the next request.
    buffer.erase(0, header_end + 4);

    if (plat::Lower(request.Header("Transfer-Encoding")) == "chunked") {
      for (;;) {
        size_t eol;
        while ((eol = buffer.find("\r\n")) == std::string::npos)
          if (!read_more())
            goto done;
        // stoul stops at the first character that is no hex digit, so a chunk extension after ";"
        // is ignored.
        size_t size = std::stoul(buffer.substr(0, eol), nullptr, 16);
        // Waits for the size line, the data and the CRLF after each: "4\r\nbody\r\n" has eol 1 and
        // needs 1 + 2 + 4 + 2 = 9 bytes.
        while (buffer.size() < eol + 2 + size + 2)
          if (!read_more())
            goto done;
        request.body.append(buffer, eol + 2, size);
        buffer.erase(0, eol + 2 + size + 2);
        if (size == 0)
          break;
      }
    } else {
      size_t length = 0;
      std::string value = request.Header("Content-Length");
      if (!value.empty())
        length = std::stoul(value);
      // A client that sends this header may hold its body back until the interim answer, so it
      // must go out before the body is read.
      if (plat::Lower(request.Header("Expect")) == "100-continue")
        SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      while (buffer.size() < length)
        if (!read_more())
          goto done;
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
    }

    // The reply is chosen before the request is recorded, so a handler that looks at Requests()
    // finds only earlier ones. Recording still comes before any answer, hang or close, so a client
    // that has its answer can count on finding the request.
    Reply reply = ReplyFor(request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    recorded_.notify_all();

    if (reply.hang) {
      // Hold the connection open without answering until the peer or the server stops.
      while (running_) {
        // The 50 ms limit lets the loop notice Stop; anything the peer sends meanwhile is read and
        // thrown away.
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 50);
        if (r > 0) {
          ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
          if (n <= 0)
            break;
        }
      }
      break;
    }
    Pause(reply.delay_ms);
    if (reply.close)
      break;

    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    bool has_type = false;
    for (const auto& [name, value] : reply.headers) {
      out += name + ": " + value + "\r\n";
      has_type = has_type || plat::Lower(name) == "content-type";
    }
    if (!has_type && !reply.omit_content_type)
      out += "Content-Type: text/plain\r\n";
    // Any of these settings needs the body sent piece by piece; otherwise headers and body leave
    // in a single string.
    const bool streamed =
        reply.generated_size > 0 || reply.cut_after >= 0 || reply.piece_delay_ms > 0;
    if (reply.chunked && !streamed) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      // Two chunks where the body allows, to exercise reassembly.
      size_t half = reply.body.size() / 2;
      std::string parts[2] = {reply.body.substr(0, half), reply.body.substr(half)};
      for (const std::string& part : parts) {
        // An empty chunk would end the body early. A body of 5 bytes splits into 2 and 3; one of 1
        // byte leaves the first half empty.
        if (part.empty())
          continue;
        char size_line[32];
        std::snprintf(size_line, sizeof(size_line), "%zx\r\n", part.size());
        out += size_line + part + "\r\n";
      }
      out += "0\r\n\r\n";
    } else if (streamed) {
      // The announced length is the full one even when a cut follows, so the client can tell that
      // the body came short.
      const uint64_t total = reply.generated_size > 0 ? reply.generated_size : reply.body.size();
      out += reply.chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                           : "Content-Length: " + std::to_string(total) + "\r\n\r\n";
      if (!SendAll(fd, out) || !SendPieces(fd, reply, total))
        break;
      // Leaves before the final "0" chunk, so a cut chunked body stays visibly unfinished too.
      if (reply.cut_after >= 0 && static_cast<uint64_t>(reply.cut_after) < total)
        break;
      out = reply.chunked ? "0\r\n\r\n" : "";
    } else {
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    }
    if (!out.empty() && !SendAll(fd, out))
      break;
    if (plat::Lower(request.Header("Connection")) == "close")
      break;
  }
// Each way out of the loop ends here. The descriptor leaves the list and is closed under one lock,
// so Stop never shuts down a number that is already closed.
done:
  std::lock_guard<std::mutex> lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace testsupport
