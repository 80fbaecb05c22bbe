// The slow-call path of pages whose own scheme may not reach the loopback push server.
//
// Chromium lets a page of a local custom scheme (such as the lesson schemes) make no
// cross-origin request, so its synchronous XMLHttpRequest cannot reach pagehost's push
// server. Such a page sends its slow call to its own origin instead, as
//   GET <page origin>/.cefshim-slow/<context id>?c=<the call, URL-encoded>
// with the token in the request header "X-Cefshim-Token" (never in the URL, which the page
// can list through Resource Timing; a same-origin request needs no preflight for it), which
// never leaves the browser: the scheme's handler hands it here, and the call goes on to the
// push server of the pagehost that owns the token as "POST /s/<context id>" whose body is
// the token, a line feed and the call, with the page's origin, where it is admitted like
// any slow call (token, context, origin).
// The answer comes back as the request's body. Only this blocks, and only the calling
// page's renderer; the browser's threads never wait for it.
//
// Threads: the port table is guarded (any thread); RelaySlowCall runs on |io|'s thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <asio/io_context.hpp>

class QUrl;

namespace cefshim {

// The push server port of the pagehost whose browser's page script carries |token|.
void SetSlowCallPort(const std::string& token, uint16_t port);
void ClearSlowCallPort(const std::string& token);

// A relayed slow call of the page script: path "/.cefshim-slow/<id>" of a custom scheme.
bool IsSlowCallRelayUrl(const QUrl& url);

// Sends the call in |url| to the push server of the pagehost of |token| with |origin| (the
// page's origin, as the engine gave it for the request) and calls |done| on |io|'s thread
// with the answer;
// |ok| false when the URL is malformed, the token unknown, or the push server refused or
// failed.
using SlowCallDone = std::function<void(bool ok, const std::string& answer)>;
void RelaySlowCall(asio::io_context& io,
                   const QUrl& url,
                   const std::string& origin,
                   const std::string& token,
                   SlowCallDone done);

}  // namespace cefshim
