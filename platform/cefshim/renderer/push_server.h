// The loopback WebSocket server through which pagehost pushes callbacks, listener events
// and frames straight to the page, skipping the browser process's GUI thread.
//
// It listens on 127.0.0.1 only. Each script context opens one connection to
// "/c/<context id>?t=<token>"; the token must be the browser's and the Origin header the
// origin the browser recorded for that context, or the connection is refused and logged.
// Messages to the page: a text message with one invocation (see renderer_process.h), then as
// many binary messages as it names ArrayBuffers. Messages from the page (text):
//   {"ack":"<stream key>"}  the page has run a frame of that stream
//   {"release":true}        the page is being dismissed (sent after its own "unload"
//                           handlers); also reported when a page's push connection closes
//                           (its document or frame is gone)
//                           and for the beacon "POST /r/<context id>" whose body is the
//                           token (sent by a page dismissed before its connection opened),
//                           admitted like a slow call
//   {"error":{...}}         an uncaught error, as the "error" script call
//   {"call":{...}}          a call made while synchronous calls are refused (dismissal)
// A message may come in several frames (continuations, with control frames between them);
// one longer than 1 MiB in all is skipped, and the connection stays open.
// Frames (invocations carrying ArrayBuffers) keep at most one in flight per stream and
// context; a newer one replaces a frame still waiting.
//
// The same port serves the page's slow calls: a synchronous XMLHttpRequest
// "POST /s/<context id>?t=<token>" whose body is the call ({"f":...,"t":...,"a":[...]}),
// admitted like a push connection (token, context, Origin). It blocks only the calling
// page's renderer, for as long as the native method takes; the answer is the call's answer
// (as a script reply), sent with Access-Control-Allow-Origin for the page's origin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cefshim {

// |size| bytes of |*data| from |offset|, shared with whoever else holds them.
struct SharedBytes {
  std::shared_ptr<const std::string> data;
  size_t offset = 0;
  size_t size = 0;
};

class PushServer {
 public:
  // What arrives from pages (called on the server's own thread).
  using MessageCallback = std::function<void(int32_t context_id, const std::string& text)>;
  // A slow call from the page (called on the server's own thread); |answer| may be called
  // once, from any thread, with the call's answer.
  using Answer = std::function<void(const std::string& answer)>;
  using CallCallback =
      std::function<void(int32_t context_id, const std::string& call, Answer answer)>;

  PushServer(MessageCallback on_message, CallCallback on_call);
  ~PushServer();
  PushServer(const PushServer&) = delete;
  PushServer& operator=(const PushServer&) = delete;

  // Starts listening on an ephemeral loopback port; false when that fails.
  bool Start();
  void Stop();
  uint16_t port() const;

  void SetToken(const std::string& token);
  // Contexts that may connect, with the origin their page must present.
  void AddContext(int32_t context_id, const std::string& origin);
  // Drops the context's queue and closes its connection.
  void RemoveContext(int32_t context_id);

  // Queues an invocation for the page of |context_id| (sent once it has connected). A
  // non-empty |stream_key| marks a frame.
  void Push(int32_t context_id,
            std::string json,
            std::vector<SharedBytes> binaries,
            const std::string& stream_key);

  uint64_t frames_sent() const;
  uint64_t frames_dropped() const;
  // Connections and slow calls refused (bad token, origin or context).
  uint64_t refused() const;
  // Slow calls answered.
  uint64_t slow_calls() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace cefshim
