/*
 * Sends HTTP GETs and POSTs by one of two routes and hands an engine error code and the body to a
 * completion. GetUrlRequester chooses the route on each call, under the mutex of a shared state
 * that keeps one requester per route. Get and Post both become one Start, where a null body
 * pointer means GET, and Start moves the work to another task that holds copies of the arguments.
 * The girder route translates curl results, so callers of either route deal with engine codes.
 */
#include "ceflib/common/util/url_requester.h"

#include <mutex>
#include <utility>

#include "base/girder/event_loop.h"
#include "base/girder/http_client.h"
#include "include/cefshim/backend.h"
#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"

namespace util {
namespace {

// Every girder request ends within this many seconds.
constexpr long kGirderTimeoutSeconds = 15;

// Repeated header names survive, as the engine's header map is a multimap too.
CefRequest::HeaderMap ToEngineHeaders(const UrlHeaders& headers) {
  CefRequest::HeaderMap map;
  for (const auto& h : headers)
    map.emplace(CefString(h.first), CefString(h.second));
  return map;
}

// Both requesters differ only in how they start: a GET has no body.
class StartingUrlRequester : public UrlRequester {
 public:
  void Get(const std::string& url, const UrlHeaders& headers, UrlRequestCompletion done) override {
    Start(url, nullptr, headers, std::move(done));
  }
  void Post(const std::string& url,
            const std::string& body,
            const UrlHeaders& headers,
            UrlRequestCompletion done) override {
    // An empty body still gives a non-null pointer, so it goes out as a POST. The copy also
    // outlives the caller's string.
    Start(url, std::make_shared<std::string>(body), headers, std::move(done));
  }

 protected:
  virtual void Start(const std::string& url,
                     std::shared_ptr<std::string> body,
                     const UrlHeaders& headers,
                     UrlRequestCompletion done) = 0;
};

class EngineUrlRequester : public StartingUrlRequester {
 private:
  void Start(const std::string& url,
             std::shared_ptr<std::string> body,
             const UrlHeaders& headers,
             UrlRequestCompletion done) override {
    // Always a task of its own, so |done| never runs inside the caller's call.
    auto start = [url, body, headers, done]() {
      CefRefPtr<CefHttpRequest> request = new CefHttpRequest(UrlRequestClient::Create(done));
      bool started = body ? request->Post(url, MakeBytesPostData(*body), ToEngineHeaders(headers))
                          : request->Get(url, ToEngineHeaders(headers));
      if (!started && done)
        done(ERR_FAILED, std::string());
    };
    // The lambda holds its own copy of |done|, so the original can still answer here when the UI
    // thread refuses the task.
    if (!CefPostTask(TID_UI, start) && done)
      done(ERR_ABORTED, std::string());
  }
};

class GirderUrlRequester : public StartingUrlRequester {
 public:
  GirderUrlRequester() : loop_(std::make_unique<girder::EventLoop>("url_request_loop", 1)) {}
  ~GirderUrlRequester() override { loop_.reset(); }  // joins before the client goes

 private:
  // The calling thread is checked before posting, because inside the task the current thread is
  // the loop's own.
  void Start(const std::string& url,
             std::shared_ptr<std::string> body,
             const UrlHeaders& headers,
             UrlRequestCompletion done) override {
    // A request started on the engine's UI thread completes there, as the engine's would.
    bool reply_on_ui = CefCurrentlyOn(TID_UI);
    // One value is kept per name: of a repeated header, the last in the multimap's order is sent.
    girder::HeaderMap map;
    for (const auto& h : headers)
      map[h.first] = h.second;
    girder::HttpClient* client = &client_;
    loop_->Post(
        [client, url, body, map, done, reply_on_ui]() {
          std::string response;
          int32_t code = body ? client->PostWithHeaders(url, map, *body, response)
                              : client->Get(url, map, response, kGirderTimeoutSeconds);
          if (!done)
            return;
          int32_t error = EngineErrorFromCurlCode(code);
          // If the UI thread refuses the reply, control falls through and |done| runs on the
          // loop's thread instead, so the answer is not lost.
          if (reply_on_ui &&
              CefPostTask(TID_UI, [done, error, response]() { done(error, response); }))
            return;
          done(error, response);
        },
        girder::EventLoop::kStrand);
  }

  girder::HttpClient client_;
  // Declared after client_ and so destroyed before it: tasks on the loop use a raw pointer to the
  // client.
  std::unique_ptr<girder::EventLoop> loop_;
};

// The mutex guards all three pointers. Callers receive shared copies, so a requester that
// SetUrlRequester replaces lives on until its last user lets go.
struct RequesterState {
  std::mutex mutex;
  std::shared_ptr<UrlRequester> installed;
  std::shared_ptr<UrlRequester> engine;
  std::shared_ptr<UrlRequester> girder;
};

RequesterState& State() {
  static RequesterState* state = new RequesterState();  // used until the process ends
  return *state;
}

}  // namespace

// Only 0 gives ERR_NONE. A code without a case of its own, such as 2, becomes ERR_FAILED, so an
// unlisted failure still counts as one.
int32_t EngineErrorFromCurlCode(int32_t curl_code) {
  switch (curl_code) {
    case 0:
      return ERR_NONE;
    case 1:  // unsupported protocol
      return ERR_UNKNOWN_URL_SCHEME;
    case 3:  // malformed URL (the empty address included)
      return ERR_INVALID_URL;
    case 5:  // proxy not resolved
    case 6:  // host not resolved
      return ERR_NAME_NOT_RESOLVED;
    case 7:  // could not connect
      return ERR_CONNECTION_REFUSED;
    case 28:  // timed out
      return ERR_TIMED_OUT;
    case 35:  // TLS handshake
      return ERR_SSL_PROTOCOL_ERROR;
    case 52:  // nothing received
      return ERR_EMPTY_RESPONSE;
    case 55:  // send failed
    case 56:  // receive failed
      return ERR_CONNECTION_RESET;
    case 60:  // peer certificate not trusted
      return ERR_CERT_AUTHORITY_INVALID;
    default:
      return ERR_FAILED;
  }
}

std::shared_ptr<UrlRequester> MakeEngineUrlRequester() {
  return std::make_shared<EngineUrlRequester>();
}

std::shared_ptr<UrlRequester> MakeGirderUrlRequester() {
  return std::make_shared<GirderUrlRequester>();
}

// The choice is not fixed at the first call: an early caller may get girder's requester and a
// later one the engine's. A caller that keeps the pointer stays with the route it was given.
std::shared_ptr<UrlRequester> GetUrlRequester() {
  RequesterState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.installed)
    return s.installed;
  // The UI task runner is needed as well as the backend, since the engine's requester starts its
  // requests by posting to TID_UI.
  if (cefshim::GetBrowserBackend() && cefshim::GetThreadRunner(TID_UI)) {
    if (!s.engine)
      s.engine = MakeEngineUrlRequester();
    return s.engine;
  }
  if (!s.girder)
    s.girder = MakeGirderUrlRequester();
  return s.girder;
}

void SetUrlRequester(std::shared_ptr<UrlRequester> requester) {
  RequesterState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.installed = std::move(requester);
}

}  // namespace util
