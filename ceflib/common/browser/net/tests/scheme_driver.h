// Drives a resource handler the way the engine does, from a test's own thread: ProcessRequest
// and GetResponseHeaders "on the IO thread" (cefshim's fake threads), then Read until the end,
// waiting on the read callback when the handler answers "later". Shared by the handler tests
// and bench_skein.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/cef_response.h"
#include "platform/cefshim/testing/fake_threads.h"

namespace nettest {

// A header or read callback that any thread may answer.
class Waiter : public CefCallback, public CefResourceReadCallback {
 public:
  void Continue() override { Answer(kContinued); }
  void Cancel() override { Answer(kCanceled); }
  void Continue(int bytes_read) override { Answer(bytes_read); }

  // The answer (kContinued, kCanceled or a read count), or kNone after |timeout_ms|.
  int Wait(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return answered_; }))
      return kNone;
    answered_ = false;
    return value_;
  }
  bool Answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
  }

  static constexpr int kNone = -1000;
  static constexpr int kContinued = -1001;
  static constexpr int kCanceled = -1002;

 private:
  void Answer(int value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answered_ = true;
      value_ = value;
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool answered_ = false;
  int value_ = 0;
  IMPLEMENT_REFCOUNTING(Waiter);
};

struct Headers {
  int status = 0;
  std::string mime_type;
  int64_t length = 0;
  std::string redirect;
  CefRefPtr<CefResponse> response;
};

inline CefRefPtr<CefRequest> MakeRequest(const std::string& url,
                                         const std::string& method = "GET",
                                         const CefRequest::HeaderMap& headers = {}) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->Set(url, method, nullptr, headers);
  return request;
}

// Starts |handler| on |request| and waits for its headers (false when they never came).
inline bool Begin(CefRefPtr<CefResourceHandler> handler,
                  CefRefPtr<CefRequest> request,
                  int timeout_ms = 10000) {
  CefRefPtr<Waiter> waiter(new Waiter());
  bool started = false;
  cefshim::fakes::RunAs(TID_IO, [&] { started = handler->ProcessRequest(request, waiter.get()); });
  return started && waiter->Wait(timeout_ms) == Waiter::kContinued;
}

inline Headers GetHeaders(CefRefPtr<CefResourceHandler> handler) {
  Headers h;
  h.response = CefResponse::Create();
  CefString redirect;
  cefshim::fakes::RunAs(TID_IO,
                        [&] { handler->GetResponseHeaders(h.response, h.length, redirect); });
  h.redirect = redirect.ToString();
  h.status = h.response->GetStatus();
  h.mime_type = h.response->GetMimeType().ToString();
  return h;
}

// One read: > 0 bytes, 0 at the end, < 0 a failure; Waiter::kNone when the handler said
// "later" and nothing came within |timeout_ms|. |*waited| tells whether it had to wait.
inline int ReadOnce(CefRefPtr<CefResourceHandler> handler,
                    char* buffer,
                    int size,
                    int timeout_ms = 10000,
                    bool* waited = nullptr) {
  CefRefPtr<Waiter> waiter(new Waiter());
  int bytes_read = 0;
  const bool more = handler->Read(buffer, size, bytes_read, waiter.get());
  if (waited)
    *waited = more && bytes_read == 0;
  if (!more)
    return bytes_read < 0 ? bytes_read : 0;
  if (bytes_read > 0)
    return bytes_read;
  return waiter->Wait(timeout_ms);
}

}  // namespace nettest
