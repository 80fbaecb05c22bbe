/*
 * Carries one page call at a time over loopback HTTP to the server port registered for its token.
 * RelaySlowCall checks its input, looks up the port and builds the whole request text; a Relay
 * then connects, writes it and alternates Read and Parse until the answer is complete or something
 * fails. The token-to-port table is the only state that calls share, and a token must be
 * registered before its first call.
 */
#include "browser/page_script/slow_call_relay.h"

#include <QUrl>
#include <QUrlQuery>
#include <asio.hpp>
#include <map>
#include <memory>
#include <mutex>

namespace cefshim {
namespace {

const char kRelayPath[] = "/.cefshim-slow/";
constexpr size_t kMaxAnswerHead = 8192;

std::mutex g_ports_mutex;
// Allocated once and not deleted, so the table stays usable while other statics are destroyed at
// exit.
std::map<std::string, uint16_t>& Ports() {
  static auto* ports = new std::map<std::string, uint16_t>();
  return *ports;
}

// Gives 0 for an unregistered token, which RelaySlowCall treats as a failure.
uint16_t PortOf(const std::string& token) {
  std::lock_guard<std::mutex> lock(g_ports_mutex);
  auto it = Ports().find(token);
  return it == Ports().end() ? 0 : it->second;
}

// One call on its way to the push server and back.
class Relay : public std::enable_shared_from_this<Relay> {
 public:
  Relay(asio::io_context& io, std::string request, SlowCallDone done)
      : socket_(io), request_(std::move(request)), done_(std::move(done)) {}

  void Start(uint16_t port) {
    // Each pending handler holds this reference, which alone keeps the Relay alive between steps.
    auto self = shared_from_this();
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    socket_.async_connect(endpoint, [self](std::error_code ec) {
      if (ec)
        return self->Finish(false, std::string());
      asio::async_write(self->socket_, asio::buffer(self->request_),
                        [self](std::error_code ec, size_t) {
                          if (ec)
                            return self->Finish(false, std::string());
                          self->Read();
                        });
    });
  }

 private:
  void Read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_), [self](std::error_code ec, size_t n) {
      if (ec)
        return self->Finish(false, std::string());
      self->in_.append(self->buffer_, n);
      self->Parse();
    });
  }

  // Starts over from all bytes received so far, so a head or body split across reads needs no
  // extra state.
  void Parse() {
    const size_t end = in_.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (in_.size() > kMaxAnswerHead)
        return Finish(false, std::string());
      return Read();
    }
    if (in_.compare(0, 13, "HTTP/1.1 200 ") != 0)
      return Finish(false, std::string());
    const std::string head = in_.substr(0, end);
    const size_t at = head.find("\r\nContent-Length: ");
    if (at == std::string::npos)
      return Finish(false, std::string());
    // 18 is the length of the searched text, line break and trailing space included; strtoul stops
    // at the next line's break.
    const size_t length = std::strtoul(head.c_str() + at + 18, nullptr, 10);
    // With the head ending at 60, 100 bytes received and a length of 50, only 36 body bytes are
    // there, so it reads on.
    if (in_.size() - end - 4 < length)
      return Read();
    Finish(true, in_.substr(end + 4, length));
  }

  void Finish(bool ok, const std::string& answer) {
    std::error_code ignored;
    socket_.close(ignored);
    if (done_) {
      // Moved out first, so the callback runs at most once.
      SlowCallDone done = std::move(done_);
      done_ = nullptr;
      done(ok, answer);
    }
  }

  asio::ip::tcp::socket socket_;
  std::string request_;
  SlowCallDone done_;
  char buffer_[16384];
  std::string in_;
};

}  // namespace

void SetSlowCallPort(const std::string& token, uint16_t port) {
  std::lock_guard<std::mutex> lock(g_ports_mutex);
  Ports()[token] = port;
}

void ClearSlowCallPort(const std::string& token) {
  std::lock_guard<std::mutex> lock(g_ports_mutex);
  Ports().erase(token);
}

bool IsSlowCallRelayUrl(const QUrl& url) {
  return url.path().startsWith(QLatin1String(kRelayPath));
}

void RelaySlowCall(asio::io_context& io,
                   const QUrl& url,
                   const std::string& origin,
                   const std::string& token,
                   SlowCallDone done) {
  // sizeof counts the closing NUL, hence the minus one: "/.cefshim-slow/12" leaves "12".
  const QString id = url.path().mid(static_cast<int>(sizeof(kRelayPath) - 1));
  bool numeric = false;
  const int context_id = id.toInt(&numeric);
  const QUrlQuery query(url);
  const std::string call = query.queryItemValue("c", QUrl::FullyDecoded).toStdString();
  const uint16_t port = token.empty() ? 0 : PortOf(token);
  // Origin, token and call end up in the request line and headers: nothing may break them.
  const bool clean = origin.find_first_of("\r\n") == std::string::npos &&
                     token.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!numeric || context_id <= 0 || call.empty() || !port || !clean || origin.empty()) {
    // Runs before RelaySlowCall returns, unlike the outcomes a Relay reports later.
    done(false, std::string());
    return;
  }
  const std::string body = token + "\n" + call;
  std::string request = "POST /s/" + std::to_string(context_id) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nOrigin: " + origin +
                        "\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::make_shared<Relay>(io, std::move(request), std::move(done))->Start(port);
}

}  // namespace cefshim
