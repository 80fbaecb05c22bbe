// SkeinUrlRequestCallback: receives one request's network-library callbacks (on the request's
// SkeinExecutor thread), keeps the status and headers, stores the body in a 5 MiB ring and
// answers the browser's reads from it.
//
// Back-pressure: the next network read is held back while the ring holds 4 MiB or more, and
// issued again when the browser asks while the ring is empty; at most one network read is
// outstanding, so the ring never holds more than 4 MiB plus one 32 KiB read.
//
// Threads: events on the executor thread, ReadBody and the getters on the browser's threads;
// one mutex serialises them. The header map is written before the header callback is
// continued and read by the handler only after that.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "ceflib/common/browser/net/response_ring_buffer.h"
#include "cronetkit/cronet_c.h"
#include "include/cef_base.h"
#include "include/cef_callback.h"
#include "include/cef_resource_handler.h"

class SkeinUrlRequestCallback : public virtual CefBaseRefCounted {
 public:
  static constexpr int32_t kReadBufferBytes = 0x8000;
  static constexpr int32_t kBodyCapacity = 0x500000;
  static constexpr int32_t kPauseThreshold = 0x400000;

  SkeinUrlRequestCallback();
  ~SkeinUrlRequestCallback() override;

  // For Cronet_UrlRequest_InitWithParams.
  Cronet_UrlRequestCallbackPtr GetLibraryCallback() const { return library_callback_; }

  void SetProcessCallback(CefRefPtr<CefCallback> callback);
  bool IsResponseStarted();
  int GetHttpStatus();
  std::map<std::string, std::string> CopyResponseHeaders() const;

  // One read of the browser: see the class comment. |*result| false means the response is
  // complete, or with |*bytes_read| -2 that it failed (the transfer broke off before the end
  // of the body); true with |*bytes_read| 0 means the browser waits for |callback|.
  void ReadBody(char* destination,
                int size,
                int* bytes_read,
                bool* result,
                CefRefPtr<CefResourceReadCallback> callback);
  // Blocks until a terminal event has set the completion.
  void WaitDone();
  // The same for at most |timeout_ms|; whether the completion is set.
  bool WaitDoneFor(int timeout_ms);

  // Event handlers (executor thread).
  void OnRedirectReceived(Cronet_UrlRequestPtr request,
                          Cronet_UrlResponseInfoPtr info,
                          const std::string& new_url);
  void OnResponseStarted(Cronet_UrlRequestPtr request, Cronet_UrlResponseInfoPtr info);
  void OnReadCompleted(Cronet_UrlRequestPtr request,
                       Cronet_UrlResponseInfoPtr info,
                       Cronet_BufferPtr buffer,
                       uint64_t count);
  void OnSucceeded(Cronet_UrlRequestPtr request);
  void OnFailed(Cronet_UrlRequestPtr request,
                Cronet_UrlResponseInfoPtr info,
                Cronet_ErrorPtr error);
  void OnCanceled(Cronet_UrlRequestPtr request);
  // The library refused to start the request: ends it like a failure before the response.
  void OnStartRefused(const std::string& message);

  // For tests and benchmarks: the most body bytes held at once.
  int32_t PeakBufferedBytes();

 private:
  // Serves a waiting browser read; |mutex_| held.
  void ContinuePendingRead();
  void IssueRead();  // |mutex_| held
  void ReportRequestLog(Cronet_UrlRequestPtr request);

  std::string error_message_;
  std::promise<bool> completion_;
  std::shared_future<bool> done_;
  Cronet_UrlRequestCallbackPtr library_callback_ = nullptr;
  std::atomic<bool> finished_{false};

  mutable std::mutex mutex_;
  std::map<std::string, std::string> headers_;
  Cronet_BufferPtr read_buffer_ = nullptr;
  Cronet_UrlRequestPtr request_ = nullptr;
  CefRefPtr<CefCallback> header_callback_;
  bool response_started_ = false;
  int http_status_ = 0;
  bool paused_ = false;
  ResponseRingBuffer body_;
  int64_t received_ = 0;
  int64_t content_length_ = 0;
  CefRefPtr<CefResourceReadCallback> pending_callback_;
  char* pending_destination_ = nullptr;
  int pending_size_ = 0;
  int64_t delivered_ = 0;

  IMPLEMENT_REFCOUNTING(SkeinUrlRequestCallback);
};
