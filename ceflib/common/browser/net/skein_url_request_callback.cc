/*
 * Turns the network library's events for one request into answers to the engine's reads. The
 * thunks forward each event to the object stored as client context; the response event releases
 * the engine's header wait and issues the first network read, and each completed read fills the
 * ring and issues the next one or pauses. ReadBody takes bytes from the ring or parks a single
 * waiting read, which ContinuePendingRead answers when data, the end or an error arrives. A
 * terminal event sets finished_ and fulfils the completion that WaitDone waits for.
 */
#include "ceflib/common/browser/net/skein_url_request_callback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/common/text.h"
#include "ceflib/common/browser/net/skein_debug_print.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/net_api_monitor.h"

namespace {

SkeinUrlRequestCallback* Self(Cronet_UrlRequestCallbackPtr callback) {
  return static_cast<SkeinUrlRequestCallback*>(
      Cronet_UrlRequestCallback_GetClientContext(callback));
}

void RedirectThunk(Cronet_UrlRequestCallbackPtr self,
                   Cronet_UrlRequestPtr request,
                   Cronet_UrlResponseInfoPtr info,
                   Cronet_String url) {
  // A null URL becomes an empty string, because a std::string must not be built from null.
  Self(self)->OnRedirectReceived(request, info, url ? url : "");
}
void StartedThunk(Cronet_UrlRequestCallbackPtr self,
                  Cronet_UrlRequestPtr request,
                  Cronet_UrlResponseInfoPtr info) {
  Self(self)->OnResponseStarted(request, info);
}
void ReadThunk(Cronet_UrlRequestCallbackPtr self,
               Cronet_UrlRequestPtr request,
               Cronet_UrlResponseInfoPtr info,
               Cronet_BufferPtr buffer,
               uint64_t count) {
  Self(self)->OnReadCompleted(request, info, buffer, count);
}
void SucceededThunk(Cronet_UrlRequestCallbackPtr self,
                    Cronet_UrlRequestPtr request,
                    Cronet_UrlResponseInfoPtr info) {
  Self(self)->OnSucceeded(request);
}
void FailedThunk(Cronet_UrlRequestCallbackPtr self,
                 Cronet_UrlRequestPtr request,
                 Cronet_UrlResponseInfoPtr info,
                 Cronet_ErrorPtr error) {
  Self(self)->OnFailed(request, info, error);
}
void CanceledThunk(Cronet_UrlRequestCallbackPtr self,
                   Cronet_UrlRequestPtr request,
                   Cronet_UrlResponseInfoPtr info) {
  Self(self)->OnCanceled(request);
}

}  // namespace

// completion_ is declared before done_ and so exists when its future is taken. The shared future
// lets WaitDone and WaitDoneFor be called repeatedly.
SkeinUrlRequestCallback::SkeinUrlRequestCallback() : done_(completion_.get_future().share()) {
  library_callback_ = Cronet_UrlRequestCallback_CreateWith(
      &RedirectThunk, &StartedThunk, &ReadThunk, &SucceededThunk, &FailedThunk, &CanceledThunk);
  Cronet_UrlRequestCallback_SetClientContext(library_callback_, this);
  body_.Init(kBodyCapacity);
}

SkeinUrlRequestCallback::~SkeinUrlRequestCallback() {
  Cronet_UrlRequestCallback_Destroy(library_callback_);
  if (read_buffer_)
    Cronet_Buffer_Destroy(read_buffer_);
}

// Must be set before the response or failure event arrives: those events continue the callback
// once, and one stored later would stay waiting.
void SkeinUrlRequestCallback::SetProcessCallback(CefRefPtr<CefCallback> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  header_callback_ = callback;
}

bool SkeinUrlRequestCallback::IsResponseStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return response_started_;
}

int SkeinUrlRequestCallback::GetHttpStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return http_status_;
}

std::map<std::string, std::string> SkeinUrlRequestCallback::CopyResponseHeaders() const {
  return headers_;
}

int32_t SkeinUrlRequestCallback::PeakBufferedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return body_.peak_used;
}

// The completion is set inside the event handlers, before they return, so a waiter can wake while
// the executor thread is still finishing the event, for example in ReportRequestLog.
void SkeinUrlRequestCallback::WaitDone() {
  done_.wait();
}

bool SkeinUrlRequestCallback::WaitDoneFor(int timeout_ms) {
  return done_.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
}

void SkeinUrlRequestCallback::IssueRead() {
  // request_ stays null until OnResponseStarted, so no read can be issued before the response has
  // begun.
  if (request_ && read_buffer_)
    Cronet_UrlRequest_Read(request_, read_buffer_);
}

void SkeinUrlRequestCallback::OnRedirectReceived(Cronet_UrlRequestPtr request,
                                                 Cronet_UrlResponseInfoPtr info,
                                                 const std::string& new_url) {
  const std::string shown = UrlForLog(new_url);
  LogString(0, "SkeinUrlRequestCallback::OnRedirectReceived: " + shown);
  SkeinDebugPrint("redirect %s", shown.c_str());
  printf("OnRedirectReceived called: %s\n", shown.c_str());
  // The library holds the request at the redirect until this call, so without it no further event
  // would come.
  Cronet_UrlRequest_FollowRedirect(request);
}

void SkeinUrlRequestCallback::OnResponseStarted(Cronet_UrlRequestPtr request,
                                                Cronet_UrlResponseInfoPtr info) {
  printf("OnResponseStarted called.\n");
  printf("HTTP Status: %d %s\n", Cronet_UrlResponseInfo_http_status_code_get(info),
         Cronet_UrlResponseInfo_http_status_text_get(info));
  headers_.clear();
  const uint32_t count = Cronet_UrlResponseInfo_all_headers_list_size(info);
  int64_t content_length = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Cronet_HttpHeaderPtr header = Cronet_UrlResponseInfo_all_headers_list_at(info, i);
    const std::string name = Cronet_HttpHeader_name_get(header);
    const std::string value = Cronet_HttpHeader_value_get(header);
    // A header name sent twice keeps its last value, and names that differ only in case are
    // separate keys.
    headers_[name] = value;
    // A cookie the site sets is its login: the trace names the header, not its value.
    const char* shown = plat::Lower(name) == "set-cookie" ? "***" : value.c_str();
    SkeinDebugPrint("head %s %s", name.c_str(), shown);
    printf("========%s:%s\n", name.c_str(), shown);
    // Without this header the length stays 0. This class uses it only in trace lines; the end of
    // the body is decided by finished_ and the byte counts.
    if (plat::Lower(name) == "content-length")
      content_length = atoll(value.c_str());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  content_length_ = content_length;
  http_status_ = Cronet_UrlResponseInfo_http_status_code_get(info);
  response_started_ = true;
  // The member is cleared before the call so that no later event continues it again. mutex_ is
  // held and is not recursive, so Continue must not re-enter a locking method on this thread.
  if (header_callback_) {
    CefRefPtr<CefCallback> callback = header_callback_;
    header_callback_ = nullptr;
    callback->Continue();
    LogString(0, "SkeinUrlRequestCallback::OnResponseStarted: " + std::to_string(http_status_));
  }
  // One buffer serves all reads of the request, which works because the next read is issued only
  // after the previous one has been copied into the ring.
  if (!read_buffer_) {
    read_buffer_ = Cronet_Buffer_Create();
    Cronet_Buffer_InitWithAlloc(read_buffer_, kReadBufferBytes);
  }
  request_ = request;
  IssueRead();
}

void SkeinUrlRequestCallback::OnReadCompleted(Cronet_UrlRequestPtr request,
                                              Cronet_UrlResponseInfoPtr info,
                                              Cronet_BufferPtr buffer,
                                              uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t n = static_cast<int32_t>(std::min<uint64_t>(count, kReadBufferBytes));
  received_ += n;
  // The bytes fit because a read is issued only below the pause threshold: at most 4194303 held
  // plus 32768 new is 4227071, under the capacity of 5242880.
  body_.Write(static_cast<const char*>(Cronet_Buffer_GetData(buffer)), n);
  SkeinDebugPrint("write new=%d all=%lld remain=%d content=%lld", n,
                  static_cast<long long>(received_), body_.Used(),
                  static_cast<long long>(content_length_));
  // While paused no event arrives to restart the reading; only ReadBody issues the next read.
  if (body_.Used() >= kPauseThreshold)
    paused_ = true;
  else
    IssueRead();
  ContinuePendingRead();
}

void SkeinUrlRequestCallback::ReportRequestLog(Cronet_UrlRequestPtr request) {
  if (ConfigCloud::GetInstance()->GetEnableSkein())
    util::NetMonitorAddRequest(Cronet_UrlRequest_GetRequestLog(request));
}

// finished_ is set before ContinuePendingRead, which otherwise would not see the end and would
// leave a waiting read unanswered. The promise can be fulfilled only once, so a request must have
// exactly one terminal event.
void SkeinUrlRequestCallback::OnSucceeded(Cronet_UrlRequestPtr request) {
  printf("OnSucceeded called.\n");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    SkeinDebugPrint("OnSucceded %x",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(pending_callback_.get())));
    LogText(0, "SkeinUrlRequestCallback::OnSucceeded:");
    ContinuePendingRead();
    completion_.set_value(true);
  }
  ReportRequestLog(request);
}

void SkeinUrlRequestCallback::OnFailed(Cronet_UrlRequestPtr request,
                                       Cronet_UrlResponseInfoPtr info,
                                       Cronet_ErrorPtr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    // Stored before ContinuePendingRead, which tells a failure from a normal end by this text.
    error_message_ = Cronet_Error_message_get(error);
    SkeinDebugPrint("OnFailed %s", error_message_.c_str());
    LogString(0, "SkeinUrlRequestCallback::OnFailed: " + error_message_);
    completion_.set_value(false);
    ContinuePendingRead();
    // A header callback still present means the response never started. It is continued so the
    // engine stops waiting, and IsResponseStarted then returns false.
    if (header_callback_) {
      CefRefPtr<CefCallback> callback = header_callback_;
      header_callback_ = nullptr;
      callback->Continue();
    }
  }
  ReportRequestLog(request);
}

void SkeinUrlRequestCallback::OnStartRefused(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  error_message_ = message;
  LogString(2, "SkeinUrlRequestCallback::OnStartRefused: " + message);
  // No library event ends a refused request, so the completion is set here; otherwise WaitDone
  // would block forever.
  completion_.set_value(false);
  if (header_callback_) {
    CefRefPtr<CefCallback> callback = header_callback_;
    header_callback_ = nullptr;
    callback->Continue();
  }
}

// Ends the request without continuing a waiting header or read callback; only waiters on the
// completion are released.
void SkeinUrlRequestCallback::OnCanceled(Cronet_UrlRequestPtr request) {
  printf("OnCanceled called.\n");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    LogText(0, "SkeinUrlRequestCallback::OnCanceled:");
    completion_.set_value(false);
    SkeinDebugPrint("OnCanceled %x  remain %d",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), body_.Used());
  }
  ReportRequestLog(request);
}

// The order of the checks matters: error, then end, then data. If none applies, as after a read of
// 0 bytes before the end, the callback stays parked for the next event.
void SkeinUrlRequestCallback::ContinuePendingRead() {
  if (!pending_callback_)
    return;
  CefRefPtr<CefResourceReadCallback> callback = pending_callback_;
  if (!error_message_.empty()) {
    pending_callback_ = nullptr;
    callback->Continue(-2);
    return;
  }
  if (finished_ && delivered_ >= received_) {
    SkeinDebugPrint("continue finish need=%d offset=%lld content_len = %lld", pending_size_,
                    static_cast<long long>(delivered_), static_cast<long long>(content_length_));
    pending_callback_ = nullptr;
    callback->Continue(0);
    return;
  }
  if (body_.Used() > 0) {
    // Delivers at most what the engine asked for; the rest stays in the ring for the next
    // ReadBody.
    int32_t count = std::min(pending_size_, body_.Used());
    body_.Read(pending_destination_, &count);
    pending_callback_ = nullptr;
    delivered_ += count;
    SkeinDebugPrint("continue %d", count);
    callback->Continue(count);
  }
}

void SkeinUrlRequestCallback::ReadBody(char* destination,
                                       int size,
                                       int* bytes_read,
                                       bool* result,
                                       CefRefPtr<CefResourceReadCallback> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only one read can wait at a time; a new one replaces any callback still parked.
  pending_callback_ = nullptr;
  // Bytes still in the ring are handed out before the end or a failure is reported. With 100000
  // received and 98304 delivered, this read returns the last 1696, and the next one ends here.
  if (finished_ && delivered_ >= received_) {
    SkeinDebugPrint("finish need=%d offset=%lld content_len = %lld", size,
                    static_cast<long long>(delivered_), static_cast<long long>(content_length_));
    // A transfer that broke off fails this read as it fails a read already waiting: an
    // ordinary end would pass the part that arrived off as the whole body.
    *bytes_read = error_message_.empty() ? 0 : -2;
    *result = false;
    return;
  }
  int32_t count = std::min(size, body_.Used());
  if (count > 0) {
    SkeinDebugPrint("read offset=%lld need=%d cur=%d all=%lld content=%lld",
                    static_cast<long long>(delivered_), size, body_.Used(),
                    static_cast<long long>(received_), static_cast<long long>(content_length_));
    body_.Read(destination, &count);
    *bytes_read = count;
    *result = true;
    delivered_ += count;
    return;
  }
  SkeinDebugPrint("read0 offset=%lld need=%d cur=%d all=%lld continue=%d",
                  static_cast<long long>(delivered_), size, body_.Used(),
                  static_cast<long long>(received_), paused_ ? 1 : 0);
  *bytes_read = 0;
  *result = true;
  // Parked until ContinuePendingRead writes to the destination from the executor thread, so that
  // memory must stay valid until the callback is continued.
  pending_callback_ = callback;
  pending_destination_ = destination;
  pending_size_ = size;
  // Reading resumes only once the ring is empty: after a pause at 4 MiB, 128 engine reads of 32
  // KiB drain it and the 129th gets here. Clearing paused_ first keeps another ReadBody from
  // issuing a second network read.
  if (!finished_ && paused_) {
    paused_ = false;
    IssueRead();
  }
}
