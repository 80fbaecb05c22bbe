#include "renderer/push_server.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/common/text.h"
#include "include/base/cef_logging.h"
#include "renderer/page_json.h"
#include "renderer/websocket_codec.h"

namespace cefshim {

namespace {

constexpr size_t kMaxHandshake = 8192;
constexpr size_t kMaxIncoming = 1 << 20;  // a slow call's or release beacon's body
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// The stream key of a page's acknowledgement {"ack":"<key>"}, which the page writes with
// JSON.stringify: the text between the quotes, read as JSON when it holds an escape (a key
// with a quote, a backslash or a control character), so that it is the key the frame
// carried. Empty when the message cannot be read.
std::string AckKey(const std::string& text) {
  std::string key = text.substr(8, text.size() - 10);
  if (key.find('\\') == std::string::npos)
    return key;
  rapidjson::Document doc;
  if (!ParsePageJsonObject(text, &doc))
    return std::string();
  auto ack = doc.FindMember("ack");
  if (ack == doc.MemberEnd() || !ack->value.IsString())
    return std::string();
  return std::string(ack->value.GetString(), ack->value.GetStringLength());
}

}  // namespace

class PushServer::Impl : public std::enable_shared_from_this<PushServer::Impl> {
 public:
  Impl(MessageCallback on_message, CallCallback on_call)
      : on_message_(std::move(on_message)), on_call_(std::move(on_call)), acceptor_(io_) {}

  class Connection;
  // Bytes to write: |bytes|, then the shared |body| when there is one.
  struct Chunk {
    std::string bytes;
    SharedBytes body;
  };
  struct Message {
    std::vector<Chunk> parts;  // WebSocket frames, ready to write
    std::string stream_key;
  };
  struct ContextState {
    std::string origin;
    std::shared_ptr<Connection> connection;
    std::deque<Message> waiting;             // queued before the page connected
    std::map<std::string, Message> pending;  // frames waiting for their stream's ack
    std::set<std::string> in_flight;
  };

  class Connection : public std::enable_shared_from_this<Connection> {
   public:
    Connection(std::shared_ptr<Impl> owner, asio::ip::tcp::socket socket)
        : owner_(std::move(owner)), socket_(std::move(socket)) {}

    void Begin() { ReadHandshake(); }
    void Write(std::string bytes) {
      if (closed_)
        return;
      queue_.push_back(Chunk{std::move(bytes), SharedBytes()});
      if (!writing_)
        WriteNext();
    }
    void Write(const std::vector<Chunk>& chunks) {
      if (closed_)
        return;
      queue_.insert(queue_.end(), chunks.begin(), chunks.end());
      if (!writing_)
        WriteNext();
    }
    void Close() {
      if (closed_)
        return;
      closed_ = true;
      std::error_code ignored;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
    }
    int32_t context_id() const { return context_id_; }

   private:
    void ReadHandshake() {
      auto self = shared_from_this();
      socket_.async_read_some(asio::buffer(buffer_), [self](std::error_code ec, size_t n) {
        if (ec || self->closed_)
          return self->Lost();
        self->in_.append(self->buffer_, n);
        size_t end = self->in_.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (self->in_.size() > kMaxHandshake)
            return self->Refuse("handshake too long");
          return self->ReadHandshake();
        }
        std::string head = self->in_.substr(0, end);
        self->in_.erase(0, end + 4);
        self->Handshake(head);
      });
    }

    void Handshake(const std::string& head) {
      websocket::RequestHead parsed = websocket::ParseRequestHead(head);
      const std::string& request = parsed.request;
      std::map<std::string, std::string>& headers = parsed.headers;
      // "GET /c/<id>?t=<token> HTTP/1.1" (push connection), "POST /s/<id> ..." (slow call,
      // whose body is the token, a line feed and the call) or "POST /r/<id> ..." (the page's
      // release beacon, whose body is the token).
      std::string token;
      const bool release = request.compare(0, 8, "POST /r/") == 0;
      if (release || request.compare(0, 8, "POST /s/") == 0) {
        const int32_t call_context = ContextOf(request, 8, nullptr);
        const std::string& length = headers["content-length"];
        if (!call_context || length.empty() || length.size() > 8 ||
            length.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(length) > kMaxIncoming)
          return Refuse("not a slow call or release for a context");
        // Admitted once the body has brought the token.
        releasing_ = release;
        call_context_ = call_context;
        origin_ = headers["origin"];
        body_length_ = std::stoul(length);
        return ReadCallBody();
      }
      int32_t context_id = 0;
      if (request.compare(0, 7, "GET /c/") == 0)
        context_id = ContextOf(request, 7, &token);
      std::string key = headers["sec-websocket-key"];
      if (!context_id || key.empty() || plat::Lower(headers["upgrade"]) != "websocket")
        return Refuse("not a WebSocket request for a context");
      if (!owner_->Admit(context_id, token, headers["origin"], shared_from_this()))
        return Refuse("token, origin or context refused");
      context_id_ = context_id;
      Write(websocket::HandshakeAnswer(key));
      owner_->Connected(context_id, shared_from_this());
      // What came after the head is the page's first frames.
      frames_.Append(in_.data(), in_.size());
      in_.clear();
      ParseFrames();
    }

    // The context id and token of "<method> /x/<id>?t=<token> HTTP/1.1" whose id starts at
    // |from| (without |token|: of "<method> /x/<id> HTTP/1.1"); 0 when the line has another
    // shape.
    static int32_t ContextOf(const std::string& request, size_t from, std::string* token) {
      size_t sp = request.find(' ', from);
      size_t q = token ? request.find("?t=", from) : sp;
      if (q == std::string::npos || sp == std::string::npos || q > sp)
        return 0;
      std::string id = request.substr(from, q - from);
      if (id.empty() || id.size() >= 10 || id.find_first_not_of("0123456789") != std::string::npos)
        return 0;
      if (token)
        *token = request.substr(q + 3, sp - q - 3);
      return std::stoi(id);
    }

    void ReadCallBody() {
      if (in_.size() >= body_length_) {
        std::string body = in_.substr(0, body_length_);
        in_.erase(0, body_length_);
        if (releasing_)
          return Release(body);
        const size_t line_end = body.find('\n');
        if (line_end == std::string::npos ||
            !owner_->Admit(call_context_, body.substr(0, line_end), origin_, nullptr))
          return Refuse("token, origin or context refused");
        context_id_ = call_context_;
        const std::string call = body.substr(line_end + 1);
        owner_->slow_calls_++;
        auto self = shared_from_this();
        asio::io_context* io = &owner_->io_;
        owner_->on_call_(context_id_, call, [self, io](const std::string& answer) {
          asio::post(*io, [self, answer] { self->AnswerCall(answer); });
        });
        return;
      }
      auto self = shared_from_this();
      socket_.async_read_some(asio::buffer(buffer_), [self](std::error_code ec, size_t n) {
        if (ec || self->closed_)
          return self->Close();
        self->in_.append(self->buffer_, n);
        self->ReadCallBody();
      });
    }

    // The page sends its release as a beacon when it is dismissed before its push
    // connection opened: the connection's close, the other sign of a page gone, may then
    // never come (Chromium drops a connection still being set up for a removed frame).
    void Release(const std::string& token) {
      if (!owner_->Admit(call_context_, token, origin_, nullptr))
        return Refuse("token, origin or context refused");
      owner_->on_message_(call_context_, R"({"release":true})");
      auto bytes = std::make_shared<std::string>(
          "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: " + origin_ +
          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      auto self = shared_from_this();
      asio::async_write(socket_, asio::buffer(*bytes),
                        [self, bytes](std::error_code, size_t) { self->Close(); });
    }

    void AnswerCall(const std::string& answer) {
      if (closed_)
        return;
      std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Cache-Control: no-store\r\nAccess-Control-Allow-Origin: " +
          origin_ + "\r\nContent-Length: " + std::to_string(answer.size()) +
          "\r\nConnection: keep-alive\r\n\r\n";
      auto bytes = std::make_shared<std::string>(head + answer);
      auto self = shared_from_this();
      // The connection stays open for the page's next slow call (each is admitted anew).
      asio::async_write(socket_, asio::buffer(*bytes), [self, bytes](std::error_code ec, size_t) {
        if (ec)
          return self->Close();
        self->context_id_ = 0;
        if (self->in_.find("\r\n\r\n") != std::string::npos) {
          const size_t end = self->in_.find("\r\n\r\n");
          std::string head = self->in_.substr(0, end);
          self->in_.erase(0, end + 4);
          return self->Handshake(head);
        }
        self->ReadHandshake();
      });
    }

    void Refuse(const char* why) {
      LOG(WARNING) << "push connection refused: " << why;
      owner_->refused_++;
      std::string answer =
          "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      auto self = shared_from_this();
      auto bytes = std::make_shared<std::string>(answer);
      asio::async_write(socket_, asio::buffer(*bytes),
                        [self, bytes](std::error_code, size_t) { self->Close(); });
    }

    void ReadFrames() {
      auto self = shared_from_this();
      socket_.async_read_some(asio::buffer(buffer_), [self](std::error_code ec, size_t n) {
        if (ec || self->closed_)
          return self->Lost();
        self->frames_.Append(self->buffer_, n);
        self->ParseFrames();
      });
    }

    // Reads the page's frames (websocket_codec.h): text messages go to the owner, pings are
    // answered, and a message too long is skipped with the connection, the page's only way
    // to get pushes, kept open.
    void ParseFrames() {
      for (;;) {
        switch (frames_.Next()) {
          case websocket::FrameReader::Event::kNeedMore:
            return ReadFrames();
          case websocket::FrameReader::Event::kMessage:
            if (frames_.opcode() == websocket::kText)
              owner_->Incoming(context_id_, frames_.message());
            break;
          case websocket::FrameReader::Event::kPing:
            Write(websocket::Frame(websocket::kPong, frames_.message()));
            break;
          case websocket::FrameReader::Event::kSkipped:
            LOG(WARNING) << "page message longer than " << websocket::kMaxMessage
                         << " bytes skipped";
            break;
          case websocket::FrameReader::Event::kClose:
          case websocket::FrameReader::Event::kError:
            return Lost();
        }
      }
    }

    // Writes everything queued in one go (headers and shared bodies, not copied together).
    void WriteNext() {
      if (queue_.empty() || closed_) {
        writing_ = false;
        return;
      }
      writing_ = true;
      std::vector<asio::const_buffer> buffers;
      for (const Chunk& chunk : queue_) {
        if (!chunk.bytes.empty())
          buffers.push_back(asio::buffer(chunk.bytes));
        if (chunk.body.data && chunk.body.size)
          buffers.push_back(
              asio::buffer(chunk.body.data->data() + chunk.body.offset, chunk.body.size));
      }
      const size_t count = queue_.size();
      auto self = shared_from_this();
      asio::async_write(socket_, buffers, [self, count](std::error_code ec, size_t) {
        if (self->closed_)
          return;
        self->queue_.erase(self->queue_.begin(), self->queue_.begin() + count);
        if (ec)
          return self->Lost();
        self->WriteNext();
      });
    }

    void Lost() {
      if (closed_)
        return;
      Close();
      owner_->Disconnected(context_id_, this);
    }

    std::shared_ptr<Impl> owner_;
    asio::ip::tcp::socket socket_;
    char buffer_[16384];
    std::string in_;
    std::deque<Chunk> queue_;
    bool writing_ = false;
    bool closed_ = false;
    int32_t context_id_ = 0;
    int32_t call_context_ = 0;       // a slow call's context, admitted once its body has come
    std::string origin_;             // a slow call's page origin
    size_t body_length_ = 0;         // a slow call's body
    bool releasing_ = false;         // the body is a release beacon's
    websocket::FrameReader frames_;  // the page's frames, once the handshake is done
  };

  bool Start() {
    std::error_code ec;
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec)
      acceptor_.bind(endpoint, ec);
    if (!ec)
      acceptor_.listen(16, ec);
    if (ec)
      return false;
    port_ = acceptor_.local_endpoint().port();
    Accept();
    work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
    return true;
  }

  void Stop() {
    if (!thread_.joinable())
      return;
    asio::post(io_, [self = shared_from_this()] {
      std::error_code ignored;
      self->acceptor_.close(ignored);
      self->accept_retry_.cancel();
      for (auto& entry : self->contexts_) {
        if (entry.second.connection)
          entry.second.connection->Close();
      }
      self->contexts_.clear();
      self->work_.reset();
    });
    thread_.join();
  }

  void Accept() {
    auto self = shared_from_this();
    acceptor_.async_accept([self](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor_.is_open())
        return;
      if (ec) {
        // Out of descriptors, most likely: the connection waits in the backlog. Try again
        // shortly instead of giving up on every later page connection (or spinning).
        if (!self->accept_stalled_)
          LOG(ERROR) << "push server cannot accept: " << ec.message();
        self->accept_stalled_ = true;
        self->accept_retry_.expires_after(kAcceptRetry);
        self->accept_retry_.async_wait([self](std::error_code waited) {
          if (!waited)
            self->Accept();
        });
        return;
      }
      self->accept_stalled_ = false;
      asio::ip::tcp::no_delay nodelay(true);
      socket.set_option(nodelay, ec);
      std::make_shared<Connection>(self, std::move(socket))->Begin();
      self->Accept();
    });
  }

  bool Admit(int32_t context_id,
             const std::string& token,
             const std::string& origin,
             const std::shared_ptr<Connection>& connection) {
    std::string expected;
    {
      std::lock_guard<std::mutex> lock(token_mutex_);
      expected = token_;
    }
    auto it = contexts_.find(context_id);
    // A context has one push connection; slow calls need no connection of their own.
    return !expected.empty() && token == expected && it != contexts_.end() &&
           (!connection || !it->second.connection) && origin == it->second.origin;
  }

  void Connected(int32_t context_id, std::shared_ptr<Connection> connection) {
    ContextState& state = contexts_[context_id];
    state.connection = connection;
    while (!state.waiting.empty()) {
      Message message = std::move(state.waiting.front());
      state.waiting.pop_front();
      Deliver(state, std::move(message));
    }
  }

  void Disconnected(int32_t context_id, Connection* connection) {
    auto it = contexts_.find(context_id);
    if (it != contexts_.end() && it->second.connection.get() == connection) {
      it->second.connection = nullptr;
      it->second.in_flight.clear();
      it->second.pending.clear();
      // The page closed its push connection: its document was unloaded or its frame
      // removed (the page never reconnects), which its "pagehide" message may not have
      // outlived.
      on_message_(context_id, R"({"release":true})");
    }
  }

  void Incoming(int32_t context_id, const std::string& text) {
    if (text.compare(0, 8, "{\"ack\":\"") == 0 && text.size() >= 10) {
      const std::string key = AckKey(text);
      auto it = contexts_.find(context_id);
      if (it == contexts_.end())
        return;
      ContextState& state = it->second;
      state.in_flight.erase(key);
      auto pending = state.pending.find(key);
      if (pending != state.pending.end()) {
        Message message = std::move(pending->second);
        state.pending.erase(pending);
        Deliver(state, std::move(message));
      }
      return;
    }
    on_message_(context_id, text);
  }

  // Sends now, or keeps a frame back while its stream has one in flight.
  void Deliver(ContextState& state, Message message) {
    if (!message.stream_key.empty()) {
      if (state.in_flight.count(message.stream_key)) {
        if (state.pending.count(message.stream_key))
          ++frames_dropped_;
        state.pending[message.stream_key] = std::move(message);
        return;
      }
      state.in_flight.insert(message.stream_key);
      ++frames_sent_;
    }
    state.connection->Write(message.parts);
  }

  void Push(int32_t context_id, Message message) {
    auto it = contexts_.find(context_id);
    if (it == contexts_.end())
      return;
    ContextState& state = it->second;
    if (!state.connection) {
      if (!message.stream_key.empty()) {
        for (auto w = state.waiting.begin(); w != state.waiting.end(); ++w) {
          if (w->stream_key == message.stream_key) {
            state.waiting.erase(w);
            ++frames_dropped_;
            break;
          }
        }
      }
      state.waiting.push_back(std::move(message));
      return;
    }
    Deliver(state, std::move(message));
  }

  MessageCallback on_message_;
  CallCallback on_call_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer accept_retry_{io_};
  bool accept_stalled_ = false;  // io thread only
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::mutex token_mutex_;
  std::string token_;
  std::map<int32_t, ContextState> contexts_;  // io thread only
  std::atomic<uint64_t> frames_sent_{0};
  std::atomic<uint64_t> frames_dropped_{0};
  std::atomic<uint64_t> refused_{0};
  std::atomic<uint64_t> slow_calls_{0};
};

PushServer::PushServer(MessageCallback on_message, CallCallback on_call)
    : impl_(std::make_shared<Impl>(std::move(on_message), std::move(on_call))) {}

PushServer::~PushServer() {
  Stop();
}

bool PushServer::Start() {
  return impl_->Start();
}

void PushServer::Stop() {
  impl_->Stop();
}

uint16_t PushServer::port() const {
  return impl_->port_;
}

void PushServer::SetToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(impl_->token_mutex_);
  impl_->token_ = token;
}

void PushServer::AddContext(int32_t context_id, const std::string& origin) {
  asio::post(impl_->io_,
             [impl = impl_, context_id, origin] { impl->contexts_[context_id].origin = origin; });
}

void PushServer::RemoveContext(int32_t context_id) {
  asio::post(impl_->io_, [impl = impl_, context_id] {
    auto it = impl->contexts_.find(context_id);
    if (it == impl->contexts_.end())
      return;
    if (it->second.connection)
      it->second.connection->Close();
    impl->contexts_.erase(it);
  });
}

void PushServer::Push(int32_t context_id,
                      std::string json,
                      std::vector<SharedBytes> binaries,
                      const std::string& stream_key) {
  Impl::Message message;
  message.stream_key = stream_key;
  message.parts.push_back(Impl::Chunk{websocket::Frame(websocket::kText, json), SharedBytes()});
  for (SharedBytes& binary : binaries) {
    std::string header = websocket::FrameHeader(websocket::kBinary, binary.size);
    message.parts.push_back(Impl::Chunk{std::move(header), std::move(binary)});
  }
  asio::post(impl_->io_, [impl = impl_, context_id, message = std::move(message)]() mutable {
    impl->Push(context_id, std::move(message));
  });
}

uint64_t PushServer::frames_sent() const {
  return impl_->frames_sent_;
}

uint64_t PushServer::frames_dropped() const {
  return impl_->frames_dropped_;
}

uint64_t PushServer::refused() const {
  return impl_->refused_;
}

uint64_t PushServer::slow_calls() const {
  return impl_->slow_calls_;
}

}  // namespace cefshim
