// One URL request over a libcurl easy handle on the engine's network thread.
//
// Pull reads: libcurl's write callback copies the body into at most kStagingBytes of
// staging and answers CURL_WRITEFUNC_PAUSE when a chunk does not fit, so the peer is read
// only as fast as the caller asks. Read serves the staging at once on the caller's thread
// (read completed), waking the network thread only to unpause the transfer once the staging
// has drained to kResumeBytes; with nothing staged it parks the caller's buffer, which the
// next chunks fill directly; the parked read completes at the end of the network thread's
// pass over the transfers, so one wake-up carries what the pass received. Once the body has ended,
// the next Read gives succeeded, or failed when the transfer broke off (bytes staged before the
// break are still handed out first).
//
// Redirects are handled here (libcurl's own following is off): a 3xx answer with a location
// becomes redirect received, and FollowRedirect starts the same handle on the new URL.
//
// Events are queued per request and handed to the executor one at a time: the next is
// handed over only after the previous one has run, so callbacks never overlap whatever
// the executor's threads. Exactly one terminal event (succeeded, failed, canceled) is
// queued and nothing after it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network_thread.h"
#include "objects.h"
#include "staging_buffer.h"

struct Cronet_UrlRequest : public cronetkit::TransferOwner,
                           public std::enable_shared_from_this<Cronet_UrlRequest> {
 public:
  static constexpr size_t kStagingBytes = 256 * 1024;
  static constexpr size_t kResumeBytes = kStagingBytes / 2;
  // libcurl's receive buffer: fewer, larger socket reads and chunks.
  static constexpr long kReceiveBytes = 64 * 1024;
  static constexpr int kMaxRedirects = 16;

  ~Cronet_UrlRequest() override;

  Cronet_RESULT Init(Cronet_Engine* engine,
                     const std::string& url,
                     const Cronet_UrlRequestParams* params,
                     Cronet_UrlRequestCallback* callback,
                     Cronet_Executor* executor);
  Cronet_RESULT Start();
  Cronet_RESULT FollowRedirect();
  Cronet_RESULT Read(Cronet_Buffer* buffer);
  void Cancel();
  bool IsDone();
  const char* GetRequestLog();
  // The caller lets go of the request: queued callbacks are dropped.
  void Release();

  // Keeps the request alive while the caller holds the handle.
  std::shared_ptr<Cronet_UrlRequest> owner_ref;

 private:
  enum class Phase { kNew, kReady, kRunning, kRedirected, kDone };

  // Network thread.
  void StartTransfer();
  void OnTransferDone(CURL* easy, CURLcode result) override;
  void DoRead();
  // Fills the parked buffer from the staging and queues its read completed; returns the
  // runnable to hand over once |body_mutex_| is released. |body_mutex_| held.
  Cronet_Runnable* DeliverToParkedLocked();
  // Queues read completed for |count| bytes in |buffer|; |body_mutex_| held, so the event
  // keeps its place before any terminal event decided under the same mutex.
  Cronet_Runnable* QueueReadCompletedLocked(Cronet_Buffer* buffer, uint64_t count);
  // End of the network thread's pass: completes a parked read that chunks have filled.
  void FlushParked();
  void ClearParked();
  void Unpause();
  void Finish();
  void FailWithStoredError();
  // Ends a running or redirected request as canceled without telling the caller; false when
  // it was not running.
  bool Abandon();
  // Abandon, then tells the caller that the request was canceled.
  void DoCancel();
  void EndPhase(const char* log_status);
  void Fail(int32_t code, int32_t internal_code, const std::string& message);
  void SnapshotInfo();
  // Snapshots the response, marks it started and posts response started to the caller.
  void StartResponse();
  size_t OnHeaderLine(const char* data, size_t size);
  size_t OnBody(const char* data, size_t size);
  static size_t HeaderThunk(char* data, size_t size, size_t count, void* self);
  static size_t WriteThunk(char* data, size_t size, size_t count, void* self);

  // Any thread: queue an event for the executor. |terminal| marks succeeded, failed or
  // canceled; the first terminal event closes the queue.
  void PostEvent(std::function<void(Cronet_UrlRequest*)> event, bool terminal);
  // The same, returning the runnable that the caller hands over (HandOver) after releasing
  // its own locks.
  Cronet_Runnable* QueueEvent(std::function<void(Cronet_UrlRequest*)> event, bool terminal);
  // Posts the caller's callback in |slot| (response started, succeeded or canceled) with the
  // response info as it stands now; a callback left unset is skipped.
  using InfoCallback = Cronet_UrlRequestCallback_OnSucceededFunc;
  void PostInfoEvent(InfoCallback Cronet_UrlRequestCallback::*slot, bool terminal);
  // Takes the next queued event as a runnable for the executor (null when none); the
  // caller holds |events_mutex_| and hands the runnable over after unlocking.
  Cronet_Runnable* TakeNextEventLocked();
  void HandOver(Cronet_Runnable* runnable);

  Cronet_Engine* engine_ = nullptr;
  Cronet_UrlRequestCallback* callback_ = nullptr;
  Cronet_Executor* executor_ = nullptr;
  std::string origin_url_;
  std::string method_;
  std::vector<Cronet_HttpHeader> request_headers_;

  // Network thread only (and the destructor).
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string url_;
  int32_t status_ = 0;
  std::string status_text_;
  std::vector<Cronet_HttpHeader> response_headers_;
  bool redirecting_ = false;
  int redirects_ = 0;
  bool body_ended_ = false;
  int64_t received_ = 0;
  Cronet_Error error_;
  // A transfer error that waits until the staged bytes have been read.
  std::unique_ptr<Cronet_Error> failure_;
  std::string redirect_target_;
  // Held while the easy handle is in the multi handle, so the owner outlives the transfer.
  std::shared_ptr<Cronet_UrlRequest> transfer_ref_;
  double transfer_start_wall_ = 0;

  // Guarded by |body_mutex_|: what Read's caller and the network thread share. The network
  // thread writes these only under the mutex and may read them without it.
  std::mutex body_mutex_;
  bool response_started_ = false;
  std::shared_ptr<Cronet_UrlResponseInfo> info_;
  cronetkit::StagingBuffer staging_{kStagingBytes};
  Cronet_Buffer* parked_ = nullptr;
  size_t parked_fill_ = 0;  // bytes already copied into |parked_|
  bool flush_scheduled_ = false;
  bool read_outstanding_ = false;
  bool paused_ = false;         // libcurl holds a chunk back (CURL_WRITEFUNC_PAUSE)
  bool resume_posted_ = false;  // an Unpause is on its way to the network thread

  // Guarded by |state_mutex_|: phase, the request log and the release flag.
  std::mutex state_mutex_;
  Phase phase_ = Phase::kNew;
  std::atomic<bool> released_{false};
  std::string log_status_ = "RUNNING";
  std::string log_redirect_url_;
  double sent_time_ = 0;
  double recv_time_ = 0;
  double start_wall_ = 0;
  std::string log_text_;

  // The event queue.
  std::mutex events_mutex_;
  std::deque<std::function<void(Cronet_UrlRequest*)>> events_;
  bool event_in_flight_ = false;
  bool terminal_queued_ = false;
};
