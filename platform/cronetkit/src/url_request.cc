/*
 * Runs one HTTP request on the engine's network thread and reports its progress through the
 * caller's executor. Init and Start prepare and post it; libcurl's callbacks then collect headers
 * and body, and OnTransferDone decides between redirect, success and failure. Body bytes go
 * straight into a waiting Read's buffer or into the staging ring, which pauses the transfer when
 * full. Callbacks are queued as events and executed one at a time, the terminal one last.
 * |state_mutex_| guards the phase and log fields, |body_mutex_| the read state and |events_mutex_|
 * the queue; the executor is called with neither of the last two held.
 */
#include "url_request.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/common/json_escape.h"
#include "base/common/text.h"
#include "base/tls_rule/url_parts.h"
#include "engine.h"

namespace {

double WallSeconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Seconds with three decimals and a point whatever the program's locale: a Qt program runs
// with the user's, whose decimal comma would break the log's JSON.
std::string Seconds(double seconds) {
  char text[64];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof(text), seconds, std::chars_format::fixed, 3);
  // 1.5 gives "1.500"; a number too long for the buffer gives "0.000", so the log still holds a
  // valid JSON number.
  return end.ec == std::errc() ? std::string(text, end.ptr) : std::string("0.000");
}

// Whether the URL names this machine itself: "localhost" and its subdomains, 127.0.0.0/8,
// ::1. The host is read by libcurl's URL parser, as the transfer reads it.
bool IsLoopbackUrl(const std::string& url) {
  const std::string name = plat::UrlHost(url);
  const std::string suffix = ".localhost";
  in_addr v4{};
  in6_addr v6{};
  return name == "localhost" ||
         (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ||
         (inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) ||
         (inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

// Folds libcurl's many codes into the few of the C interface. The original code is not lost:
// OnTransferDone keeps it as the internal code.
int32_t ErrorCodeFor(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cronet_Error_ERROR_CODE_ERROR_HOSTNAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return Cronet_Error_ERROR_CODE_ERROR_CONNECTION_REFUSED;
    case CURLE_OPERATION_TIMEDOUT:
      return Cronet_Error_ERROR_CODE_ERROR_TIMED_OUT;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return Cronet_Error_ERROR_CODE_ERROR_CONNECTION_CLOSED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return Cronet_Error_ERROR_CODE_ERROR_CONNECTION_RESET;
    default:
      return Cronet_Error_ERROR_CODE_ERROR_OTHER;
  }
}

}  // namespace

Cronet_UrlRequest::~Cronet_UrlRequest() {
  // The easy handle has left the multi handle by now: |transfer_ref_| kept us alive until then.
  if (easy_)
    curl_easy_cleanup(easy_);
  if (header_list_)
    curl_slist_free_all(header_list_);
}

Cronet_RESULT Cronet_UrlRequest::Init(Cronet_Engine* engine,
                                      const std::string& url,
                                      const Cronet_UrlRequestParams* params,
                                      Cronet_UrlRequestCallback* callback,
                                      Cronet_Executor* executor) {
  if (!engine || !callback || !executor)
    return Cronet_RESULT_NULL_POINTER;
  std::lock_guard<std::mutex> lock(state_mutex_);
  // Init succeeds once. A refused call leaves the phase at kNew and stores nothing, so it may be
  // repeated with other arguments.
  if (phase_ != Phase::kNew)
    return Cronet_RESULT_ILLEGAL_STATE;
  if (!plat::StartsWithNoCase(url, "http://") && !plat::StartsWithNoCase(url, "https://"))
    return Cronet_RESULT_ILLEGAL_ARGUMENT;
  {
    std::lock_guard<std::mutex> engine_lock(engine->mutex);
    if (!engine->started)
      return Cronet_RESULT_ILLEGAL_STATE;
  }
  engine_ = engine;
  callback_ = callback;
  executor_ = executor;
  origin_url_ = url;
  url_ = url;
  if (params) {
    method_ = params->method;
    request_headers_ = params->headers;
  }
  phase_ = Phase::kReady;
  return Cronet_RESULT_SUCCESS;
}

Cronet_RESULT Cronet_UrlRequest::Start() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kReady)
      return Cronet_RESULT_ILLEGAL_STATE;
    // Taken before anything is posted, so a second Start is refused even while the first is still
    // on its way to the network thread.
    phase_ = Phase::kRunning;
    start_wall_ = WallSeconds();
  }
  // Counted before the post: the network thread could otherwise end the request and decrement
  // |active| before it was incremented. From here until EndPhase the count makes
  // Cronet_Engine_Shutdown refuse.
  ++engine_->active;
  std::shared_ptr<Cronet_UrlRequest> self = shared_from_this();
  std::lock_guard<std::mutex> engine_lock(engine_->mutex);
  // The command holds a shared pointer, so the request outlives a Destroy that comes before the
  // command runs. If there is no thread or it is stopping, the count and the phase are put back.
  if (!engine_->network || !engine_->network->Post([self] { self->StartTransfer(); })) {
    --engine_->active;
    std::lock_guard<std::mutex> lock(state_mutex_);
    phase_ = Phase::kReady;
    return Cronet_RESULT_ILLEGAL_STATE;
  }
  return Cronet_RESULT_SUCCESS;
}

// Network thread: starts one hop, the first or a redirect's. The phase is checked again because a
// cancel may have run between the post and this call.
void Cronet_UrlRequest::StartTransfer() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRunning)
      return;
  }
  // The handle is set up once and reused for later hops, so only the URL, the proxy and the
  // per-hop state are set again below.
  if (!easy_) {
    easy_ = curl_easy_init();
    if (!easy_) {
      Fail(Cronet_Error_ERROR_CODE_ERROR_OTHER, CURLE_FAILED_INIT, "no transfer handle");
      return;
    }
    // libcurl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed by libcurl: each is reported to the caller, and the next hop
    // waits for FollowRedirect.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // Seconds, and for connecting only; no limit is set here on the whole transfer.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBytes);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Cronet_UrlRequest::HeaderThunk);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Cronet_UrlRequest::WriteThunk);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    {
      std::lock_guard<std::mutex> lock(engine_->mutex);
      // libcurl copies the string, so the engine's mutex is needed only for this call. With an
      // empty user agent the option stays unset.
      if (!engine_->params.user_agent.empty())
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, engine_->params.user_agent.c_str());
    }
    if (plat::Lower(method_) == "head")
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    for (const Cronet_HttpHeader& h : request_headers_) {
      // libcurl sends "Name;" as a header with an empty value ("Name:" would remove it).
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      // The list is kept in a member because libcurl reads it during the transfer instead of
      // copying it; the destructor frees it.
      header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    if (header_list_)
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  }
  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  // A proxy that the environment names (http_proxy, ALL_PROXY, ...) cannot reach this
  // machine's own addresses, so loopback URLs go direct (as the browser sends them); every
  // other hop, a redirect's included, goes as the environment says.
  curl_easy_setopt(easy_, CURLOPT_PROXY, IsLoopbackUrl(url_) ? "" : nullptr);
  // Cleared for each hop, so that OnTransferDone does not report an earlier hop's message.
  // |response_started_| needs no reset, as a redirect does not set it.
  error_buffer_[0] = 0;
  status_ = 0;
  status_text_.clear();
  response_headers_.clear();
  redirecting_ = false;
  transfer_start_wall_ = WallSeconds();
  // libcurl now holds plain pointers to this object, so the request keeps itself alive until
  // OnTransferDone or Abandon takes the reference back.
  transfer_ref_ = shared_from_this();
  if (!engine_->network->AddTransfer(easy_, this)) {
    transfer_ref_.reset();
    Fail(Cronet_Error_ERROR_CODE_ERROR_OTHER, CURLE_FAILED_INIT, "transfer could not start");
  }
}

size_t Cronet_UrlRequest::HeaderThunk(char* data, size_t size, size_t count, void* self) {
  return static_cast<Cronet_UrlRequest*>(self)->OnHeaderLine(data, size * count);
}

size_t Cronet_UrlRequest::WriteThunk(char* data, size_t size, size_t count, void* self) {
  return static_cast<Cronet_UrlRequest*>(self)->OnBody(data, size * count);
}

// Receives one header line at a time. It returns |size| in every case, as any other count would
// make libcurl abort the transfer.
size_t Cronet_UrlRequest::OnHeaderLine(const char* data, size_t size) {
  const std::string line = plat::Trim(std::string(data, size));
  if (plat::StartsWithNoCase(line, "HTTP/")) {
    // A new header block (an interim 1xx answer may come first).
    const size_t sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" gives status 404 and text "Not Found". "HTTP/2 200" has no second
    // space, so its text stays empty.
    status_ = sp == std::string::npos ? 0 : atoi(line.c_str() + sp + 1);
    const size_t sp2 = sp == std::string::npos ? std::string::npos : line.find(' ', sp + 1);
    status_text_ = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
    response_headers_.clear();
    redirecting_ = false;
    return size;
  }
  if (line.empty()) {
    // An interim answer's block is over, but the real answer is still to come, so nothing is
    // reported.
    if (status_ >= 100 && status_ < 200)
      return size;
    bool has_location = false;
    for (const Cronet_HttpHeader& h : response_headers_)
      has_location = has_location || plat::Lower(h.name) == "location";
    // A 304 is an answer about a cached copy, not a redirect. A 3xx without a Location header has
    // nowhere to lead and is delivered like any other response.
    if (status_ >= 300 && status_ < 400 && status_ != 304 && has_location) {
      redirecting_ = true;  // its body is discarded; the redirect is reported at its end
      return size;
    }
    // Trailers after a chunked body also arrive here as header lines, so the flag keeps the
    // response from being started twice.
    if (!response_started_) {
      StartResponse();
    }
    return size;
  }
  // Splits at the first colon only, so "Host: a:80" keeps "a:80" as its value. Lines without a
  // colon are skipped; repeated names stay separate entries.
  const size_t colon = line.find(':');
  if (colon != std::string::npos)
    response_headers_.push_back(
        {plat::Trim(line.substr(0, colon)), plat::Trim(line.substr(colon + 1))});
  return size;
}

size_t Cronet_UrlRequest::OnBody(const char* data, size_t size) {
  // Claims the bytes of a redirect's body without storing them, so the transfer can run to its
  // end.
  if (redirecting_ || !response_started_)
    return size;
  bool schedule_flush = false;
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    // If a parked buffer of 100 bytes already holds 60, a chunk of 70 puts 40 into it and 30 into
    // the staging. Direct copying needs an empty staging, or newer bytes would overtake older
    // ones.
    size_t direct = 0;
    if (parked_ && staging_.empty()) {
      // A read waits: its buffer takes the bytes directly, the rest is staged.
      direct = std::min(size, parked_->data.size() - parked_fill_);
      memcpy(parked_->data.data() + parked_fill_, data, direct);
      parked_fill_ += direct;
    } else if (!staging_.empty() && staging_.size() + size > kStagingBytes) {
      // Only a non-empty staging pauses. An empty one takes a chunk of whatever size, since a
      // chunk above the limit would otherwise be refused again and again.
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again after unpausing
    }
    staging_.Append(data + direct, size - direct);
    // One flush per pass is enough: later chunks of the same pass go on filling the buffer, and
    // the caller gets a single completion for all of them.
    schedule_flush = parked_ && !flush_scheduled_;
    flush_scheduled_ = flush_scheduled_ || schedule_flush;
  }
  // Counted only once the bytes are accepted; a paused chunk left above and is counted when
  // libcurl delivers it again.
  received_ += static_cast<int64_t>(size);
  if (schedule_flush) {
    std::shared_ptr<Cronet_UrlRequest> self = shared_from_this();
    engine_->network->AtPassEnd([self] { self->FlushParked(); });
  }
  return size;
}

void Cronet_UrlRequest::FlushParked() {
  Cronet_Runnable* ready = nullptr;
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    flush_scheduled_ = false;
    // The read may be gone by now, for example cleared by a failure in the same pass.
    if (parked_ && (parked_fill_ > 0 || !staging_.empty()))
      ready = DeliverToParkedLocked();
  }
  // Outside |body_mutex_|: an executor may run the callback right here, and the callback may call
  // Read, which takes that mutex.
  HandOver(ready);
}

// Completes the parked read with what it holds plus what the staging can add. The caller holds
// |body_mutex_| and must pass the result to HandOver after releasing it. The read state is cleared
// before the event is queued, so the callback can issue the next Read.
Cronet_Runnable* Cronet_UrlRequest::DeliverToParkedLocked() {
  Cronet_Buffer* buffer = parked_;
  const size_t n = parked_fill_ + staging_.Take(buffer->data.data() + parked_fill_,
                                                buffer->data.size() - parked_fill_);
  parked_ = nullptr;
  parked_fill_ = 0;
  read_outstanding_ = false;
  return QueueReadCompletedLocked(buffer, n);
}

Cronet_Runnable* Cronet_UrlRequest::QueueReadCompletedLocked(Cronet_Buffer* buffer,
                                                             uint64_t count) {
  // The event shares the current snapshot, so the pointer given to the callback stays valid even
  // if |info_| is replaced meanwhile.
  std::shared_ptr<Cronet_UrlResponseInfo> info = info_;
  return QueueEvent(
      [info, buffer, count](Cronet_UrlRequest* r) {
        if (r->callback_->on_read_completed)
          r->callback_->on_read_completed(r->callback_, r, info.get(), buffer, count);
      },
      false);
}

// Forgets a waiting read without completing it; the terminal event takes the place of its
// completion.
void Cronet_UrlRequest::ClearParked() {
  std::lock_guard<std::mutex> lock(body_mutex_);
  parked_ = nullptr;
  parked_fill_ = 0;
  read_outstanding_ = false;
}

void Cronet_UrlRequest::Unpause() {
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    resume_posted_ = false;
    // A resume can arrive after the pause has already been lifted by another command; it then does
    // nothing.
    if (!paused_ || !easy_)
      return;
    // Cleared before libcurl resumes, because OnBody may run inside that call and pause again;
    // clearing it afterwards would wipe out the new pause. The lock is released for the same
    // reason: OnBody takes it too.
    paused_ = false;
  }
  // May hand the held chunk to OnBody before it returns.
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

// Network thread: settles a read that found the staging empty. Bytes that came in meanwhile are
// delivered first, then a stored failure, then the end of the body; if there is none of these, the
// transfer is resumed and the read keeps waiting.
void Cronet_UrlRequest::DoRead() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRunning)
      return;
  }
  Cronet_Runnable* ready = nullptr;
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    if (!parked_ || parked_fill_ > 0)
      return;  // chunks are filling it; the pass's end completes it
    if (!staging_.empty())
      ready = DeliverToParkedLocked();
  }
  if (ready) {
    HandOver(ready);
    Unpause();
    return;
  }
  // The transfer failed earlier, while bytes were still held for the caller. They have been read
  // by now, so the failure is due.
  if (failure_) {
    ClearParked();
    FailWithStoredError();
    return;
  }
  // The end of the body shows as on_succeeded, not as a read completion with zero bytes.
  if (body_ended_) {
    ClearParked();
    Finish();
    return;
  }
  Unpause();
}

void Cronet_UrlRequest::StartResponse() {
  // The snapshot comes before the flag: once |response_started_| is set, a Read on another thread
  // may queue an event that uses |info_|.
  SnapshotInfo();
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    response_started_ = true;
  }
  PostInfoEvent(&Cronet_UrlRequestCallback::on_response_started, false);
}

void Cronet_UrlRequest::SnapshotInfo() {
  // Builds a new object each time instead of changing the old one, which queued events may still
  // be handing to callbacks.
  auto info = std::make_shared<Cronet_UrlResponseInfo>();
  info->url = url_;
  info->status = status_;
  info->status_text = status_text_;
  info->headers = response_headers_;
  info->received_bytes = received_;
  std::lock_guard<std::mutex> lock(body_mutex_);
  info_ = info;
}

void Cronet_UrlRequest::OnTransferDone(CURL* easy, CURLcode result) {
  // Takes over the transfer's reference until this method returns; it may be the last one if the
  // caller has destroyed the request.
  std::shared_ptr<Cronet_UrlRequest> keep = std::move(transfer_ref_);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRunning)
      return;
    curl_off_t pretransfer = 0, starttransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &starttransfer);
    // libcurl gives microseconds from the start of the hop: a start at 100.0 and 250000 give
    // 100.25. The sent time stays that of the first hop, while the receive time is overwritten by
    // each later one.
    if (sent_time_ == 0)
      sent_time_ = transfer_start_wall_ + static_cast<double>(pretransfer) / 1e6;
    recv_time_ = transfer_start_wall_ + static_cast<double>(starttransfer) / 1e6;
  }
  if (result == CURLE_OK && redirecting_) {
    char* location = nullptr;
    // libcurl resolves a relative Location against the current URL. The text belongs to the easy
    // handle, so it is copied below.
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!location || !*location) {
      Fail(Cronet_Error_ERROR_CODE_ERROR_OTHER, CURLE_OK, "redirect without a usable location");
      return;
    }
    // Exactly |kMaxRedirects| hops are allowed; the next one fails the request.
    if (++redirects_ > kMaxRedirects) {
      Fail(Cronet_Error_ERROR_CODE_ERROR_OTHER, CURLE_TOO_MANY_REDIRECTS, "too many redirects");
      return;
    }
    redirect_target_ = location;
    SnapshotInfo();
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      // The request now rests until FollowRedirect or Cancel; Read is refused in this phase.
      phase_ = Phase::kRedirected;
      log_redirect_url_ = redirect_target_;
    }
    std::shared_ptr<Cronet_UrlResponseInfo> info = info_;
    const std::string target = redirect_target_;
    PostEvent(
        [info, target](Cronet_UrlRequest* r) {
          if (r->callback_->on_redirect_received)
            r->callback_->on_redirect_received(r->callback_, r, info.get(), target.c_str());
        },
        false);
    return;
  }
  if (result == CURLE_OK) {
    body_ended_ = true;
    // The transfer ended without a header block that started the response, so it is started here.
    // Success then waits for the caller's first Read.
    if (!response_started_) {
      StartResponse();
      return;
    }
    bool finish = false;
    {
      std::lock_guard<std::mutex> lock(body_mutex_);
      // A parked read that chunks have filled completes first (at the pass's end).
      finish = parked_ && parked_fill_ == 0 && staging_.empty();
      // A waiting read that got no bytes is answered by success itself. With no read waiting, or
      // with bytes still held, Finish comes from a later DoRead.
      if (finish) {
        parked_ = nullptr;
        read_outstanding_ = false;
      }
    }
    if (finish)
      Finish();
    return;
  }
  failure_ = std::make_unique<Cronet_Error>();
  failure_->code = ErrorCodeFor(result);
  failure_->internal_code = result;
  // libcurl's detailed message is preferred; its general text for the code stands in when the
  // buffer is empty.
  failure_->message = error_buffer_[0] ? error_buffer_ : curl_easy_strerror(result);
  // Bytes already staged are still handed out; the failure follows them.
  bool fail_now = false;
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    fail_now = staging_.empty() && parked_fill_ == 0;
  }
  if (fail_now)
    FailWithStoredError();
}

void Cronet_UrlRequest::FailWithStoredError() {
  std::unique_ptr<Cronet_Error> failure = std::move(failure_);
  Fail(failure->code, failure->internal_code, failure->message);
}

Cronet_RESULT Cronet_UrlRequest::FollowRedirect() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRedirected)
      return Cronet_RESULT_ILLEGAL_STATE;
    // Changed before the post, so a second call for the same redirect is refused.
    phase_ = Phase::kRunning;
  }
  std::shared_ptr<Cronet_UrlRequest> self = shared_from_this();
  // The URL is replaced on the network thread, where StartTransfer and SnapshotInfo read it.
  // |network| is used without the engine's mutex, relying on the |active| count that makes
  // Shutdown refuse.
  engine_->network->Post([self] {
    self->url_ = self->redirect_target_;
    self->StartTransfer();
  });
  return Cronet_RESULT_SUCCESS;
}

// Asks for the next bytes, which on_read_completed reports. The buffer must have a size, and the
// caller must keep it alive and unchanged until that callback or the terminal one, because the
// network thread may write into it.
Cronet_RESULT Cronet_UrlRequest::Read(Cronet_Buffer* buffer) {
  if (!buffer || buffer->data.empty())
    return Cronet_RESULT_ILLEGAL_ARGUMENT;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRunning)
      return Cronet_RESULT_ILLEGAL_STATE;
  }
  Cronet_Runnable* ready = nullptr;
  bool resume = false;
  {
    std::lock_guard<std::mutex> lock(body_mutex_);
    if (!response_started_ || read_outstanding_)
      return Cronet_RESULT_SUCCESS;  // a Read out of turn is ignored
    if (!staging_.empty()) {
      // Served here and now; the network thread is woken only to refill the staging.
      const size_t n = staging_.Take(buffer->data.data(), buffer->data.size());
      // Queued while |body_mutex_| is still held, so completions keep the order in which their
      // bytes left the staging.
      ready = QueueReadCompletedLocked(buffer, n);
      resume = paused_ && !resume_posted_ && staging_.size() <= kResumeBytes;
      resume_posted_ = resume_posted_ || resume;
    } else {
      read_outstanding_ = true;
      // Visible to OnBody from now on, even before DoRead runs, so new chunks may already land in
      // this buffer.
      parked_ = buffer;
    }
  }
  std::shared_ptr<Cronet_UrlRequest> self = shared_from_this();
  if (ready) {
    HandOver(ready);
    if (resume)
      engine_->network->Post([self] { self->Unpause(); });
    return Cronet_RESULT_SUCCESS;
  }
  engine_->network->Post([self] { self->DoRead(); });
  return Cronet_RESULT_SUCCESS;
}

void Cronet_UrlRequest::Cancel() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRunning && phase_ != Phase::kRedirected)
      return;
  }
  std::shared_ptr<Cronet_UrlRequest> self = shared_from_this();
  // Posted because the multi handle belongs to the network thread. The request may still end
  // normally first, in which case DoCancel finds it done and does nothing.
  engine_->network->Post([self] { self->DoCancel(); });
}

// Must run once for each successful Start, as it gives back the |active| count. It runs before the
// terminal event is posted, so IsDone can be true and Shutdown can succeed before the caller has
// had its last callback.
void Cronet_UrlRequest::EndPhase(const char* log_status) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  phase_ = Phase::kDone;
  log_status_ = log_status;
  --engine_->active;
}

void Cronet_UrlRequest::DoCancel() {
  if (Abandon())
    PostInfoEvent(&Cronet_UrlRequestCallback::on_canceled, true);
}

// Ends the request without telling the caller, which is what Release needs; DoCancel adds the
// on_canceled event. Returns false when the request was not running or had already ended.
bool Cronet_UrlRequest::Abandon() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (phase_ != Phase::kRunning && phase_ != Phase::kRedirected)
      return false;
  }
  std::shared_ptr<Cronet_UrlRequest> keep = std::move(transfer_ref_);
  if (easy_)
    engine_->network->RemoveTransfer(easy_);
  ClearParked();  // the pending read never completes
  EndPhase("CANCELED");
  return true;
}

void Cronet_UrlRequest::Finish() {
  EndPhase("SUCCESS");
  PostInfoEvent(&Cronet_UrlRequestCallback::on_succeeded, true);
}

void Cronet_UrlRequest::Fail(int32_t code, int32_t internal_code, const std::string& message) {
  error_.code = code;
  error_.internal_code = internal_code;
  error_.message = message;
  ClearParked();
  EndPhase("FAILED");
  // Null when the request failed before any response information was taken, so on_failed must
  // expect that.
  std::shared_ptr<Cronet_UrlResponseInfo> info = info_;
  PostEvent(
      [info](Cronet_UrlRequest* r) {
        if (r->callback_->on_failed)
          r->callback_->on_failed(r->callback_, r, info.get(), &r->error_);
      },
      true);
}

bool Cronet_UrlRequest::IsDone() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return phase_ == Phase::kDone;
}

// Builds the log anew from the fields known so far. The text is kept in |log_text_|, so the
// returned pointer holds until the next call or the end of the request.
const char* Cronet_UrlRequest::GetRequestLog() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  std::string out = "{\"base\":{\"origin_url\":";
  plat::AppendJsonString(out, origin_url_);
  if (!log_redirect_url_.empty()) {
    out += ",\"redirect_info\":{\"url\":";
    plat::AppendJsonString(out, log_redirect_url_);
    out += "}";
  }
  out += ",\"status\":";
  plat::AppendJsonString(out, log_status_);
  out += "},\"timing\":{\"request\":{\"request_sent_time\":";
  // Before a hop has ended there is no sent time, so the time of Start is given instead.
  out += Seconds(sent_time_ != 0 ? sent_time_ : start_wall_);
  out += ",\"response_recv_time\":";
  out += Seconds(recv_time_);
  out += "}}}";
  log_text_ = out;
  return log_text_.c_str();
}

void Cronet_UrlRequest::Release() {
  // Set first, so events that have not begun skip the caller's callback from now on.
  released_ = true;
  // Drops the caller's hold on the request. Posted commands, the running transfer and queued
  // runnables hold references of their own, so the memory goes with the last of them.
  std::shared_ptr<Cronet_UrlRequest> keep = std::move(owner_ref);
  bool running;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    running = phase_ == Phase::kRunning || phase_ == Phase::kRedirected;
  }
  if (running && engine_) {
    std::lock_guard<std::mutex> engine_lock(engine_->mutex);
    if (engine_->network)
      engine_->network->Post([keep] { keep->Abandon(); });
  }
}

void Cronet_UrlRequest::PostInfoEvent(InfoCallback Cronet_UrlRequestCallback::*slot,
                                      bool terminal) {
  std::shared_ptr<Cronet_UrlResponseInfo> info = info_;
  PostEvent(
      [info, slot](Cronet_UrlRequest* r) {
        if (r->callback_->*slot)
          (r->callback_->*slot)(r->callback_, r, info.get());
      },
      terminal);
}

void Cronet_UrlRequest::PostEvent(std::function<void(Cronet_UrlRequest*)> event, bool terminal) {
  HandOver(QueueEvent(std::move(event), terminal));
}

// Adds an event and returns a runnable only if none is in flight; otherwise the running one picks
// the new event up when it finishes. Nothing is accepted after a terminal event, so a late read
// completion cannot follow it.
Cronet_Runnable* Cronet_UrlRequest::QueueEvent(std::function<void(Cronet_UrlRequest*)> event,
                                               bool terminal) {
  std::lock_guard<std::mutex> lock(events_mutex_);
  if (terminal_queued_)
    return nullptr;
  terminal_queued_ = terminal;
  events_.push_back(std::move(event));
  return event_in_flight_ ? nullptr : TakeNextEventLocked();
}

// Turns the front event into a runnable; the caller holds |events_mutex_|. |event_in_flight_|
// stays set until a runnable finds the queue empty or is dropped.
Cronet_Runnable* Cronet_UrlRequest::TakeNextEventLocked() {
  if (events_.empty()) {
    event_in_flight_ = false;
    return nullptr;
  }
  event_in_flight_ = true;
  std::function<void(Cronet_UrlRequest*)> event = std::move(events_.front());
  events_.pop_front();
  std::shared_ptr<Cronet_UrlRequest> self = shared_from_this();
  auto* runnable = new Cronet_Runnable();
  runnable->run = [self, event]() {
    if (!self->released_)
      event(self.get());
    Cronet_Runnable* next;
    {
      std::lock_guard<std::mutex> lock(self->events_mutex_);
      // The next event is taken only after this callback has returned, so callbacks do not overlap
      // even on an executor with several threads.
      next = self->TakeNextEventLocked();
    }
    self->HandOver(next);
  };
  runnable->dropped = [self]() {
    // The executor no longer runs anything: the rest of the queue goes with it.
    std::lock_guard<std::mutex> lock(self->events_mutex_);
    self->events_.clear();
    // Makes QueueEvent refuse whatever comes later, so after a dropped runnable no further
    // callback follows, the terminal one included.
    self->terminal_queued_ = true;
    self->event_in_flight_ = false;
  };
  return runnable;
}

// Accepts null, which means that no event is due now. Call it without |body_mutex_| or
// |events_mutex_|, since the executor may run the event before returning.
void Cronet_UrlRequest::HandOver(Cronet_Runnable* runnable) {
  if (runnable)
    Cronet_Executor_Execute(executor_, runnable);
}

extern "C" {

Cronet_UrlRequestPtr Cronet_UrlRequest_Create(void) {
  auto request = std::make_shared<Cronet_UrlRequest>();
  // The request refers to itself, which keeps it alive behind the plain pointer until Destroy
  // calls Release.
  request->owner_ref = request;
  return request.get();
}

void Cronet_UrlRequest_Destroy(Cronet_UrlRequestPtr self) {
  if (self)
    self->Release();
}

Cronet_RESULT Cronet_UrlRequest_InitWithParams(Cronet_UrlRequestPtr self,
                                               Cronet_EnginePtr engine,
                                               Cronet_String url,
                                               Cronet_UrlRequestParamsPtr params,
                                               Cronet_UrlRequestCallbackPtr callback,
                                               Cronet_ExecutorPtr executor) {
  // The URL is checked here because building a std::string from null is undefined; Init checks the
  // other pointers and accepts null |params|.
  if (!self || !url)
    return Cronet_RESULT_NULL_POINTER;
  return self->Init(engine, url, params, callback, executor);
}

Cronet_RESULT Cronet_UrlRequest_Start(Cronet_UrlRequestPtr self) {
  return self ? self->Start() : Cronet_RESULT_NULL_POINTER;
}

Cronet_RESULT Cronet_UrlRequest_FollowRedirect(Cronet_UrlRequestPtr self) {
  return self ? self->FollowRedirect() : Cronet_RESULT_NULL_POINTER;
}

Cronet_RESULT Cronet_UrlRequest_Read(Cronet_UrlRequestPtr self, Cronet_BufferPtr buffer) {
  return self ? self->Read(buffer) : Cronet_RESULT_NULL_POINTER;
}

void Cronet_UrlRequest_Cancel(Cronet_UrlRequestPtr self) {
  if (self)
    self->Cancel();
}

bool Cronet_UrlRequest_IsDone(Cronet_UrlRequestPtr self) {
  // A null request counts as done, so a loop that waits for the end does not hang on it.
  return self ? self->IsDone() : true;
}

Cronet_String Cronet_UrlRequest_GetRequestLog(Cronet_UrlRequestPtr self) {
  return self ? self->GetRequestLog() : "";
}

}  // extern "C"
