// cronetkit against the loopback HTTP server, with a checker as the request's callback: it
// runs on a pool of three executor threads (so overlapping callbacks would show), and checks
// that callbacks never overlap, that read completed only answers an outstanding Read, and
// that exactly one terminal event ends each request with nothing after it.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cronetkit/cronet_c.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_locale.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

// An executor of three threads sharing one queue.
class PoolExecutor {
 public:
  // The client context is set before the threads start, because the static Execute can reach the
  // pool only through it.
  PoolExecutor() {
    executor_ = Cronet_Executor_CreateWith(&PoolExecutor::Execute);
    Cronet_Executor_SetClientContext(executor_, this);
    for (int i = 0; i < 3; ++i)
      threads_.emplace_back([this] { Loop(); });
  }
  // Stops the workers first, so the queue can then be walked without the lock. Runnables still
  // queued are destroyed without being run, since a worker leaves as soon as it sees stop_.
  ~PoolExecutor() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
      t.join();
    for (Cronet_RunnablePtr r : queue_)
      Cronet_Runnable_Destroy(r);
    Cronet_Executor_Destroy(executor_);
  }
  Cronet_ExecutorPtr get() const { return executor_; }

 private:
  // Takes ownership of the runnable: it is destroyed either by the worker that runs it or by the
  // destructor if no worker takes it. One runnable needs one worker, so notify_one is enough.
  static void Execute(Cronet_ExecutorPtr self, Cronet_RunnablePtr runnable) {
    auto* pool = static_cast<PoolExecutor*>(Cronet_Executor_GetClientContext(self));
    {
      std::lock_guard<std::mutex> lock(pool->mutex_);
      pool->queue_.push_back(runnable);
    }
    pool->cv_.notify_one();
  }
  void Loop() {
    for (;;) {
      Cronet_RunnablePtr r;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Stop wins over a non-empty queue, so shutdown does not drain the remaining work.
        if (stop_)
          return;
        r = queue_.front();
        queue_.pop_front();
      }
      // Runs outside the lock. The callback may lead to another Execute, which takes the same
      // mutex, and holding it here would also keep the three workers from running side by side and
      // so hide overlapping callbacks.
      Cronet_Runnable_Run(r);
      Cronet_Runnable_Destroy(r);
    }
  }

  Cronet_ExecutorPtr executor_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Cronet_RunnablePtr> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Drives one request and checks the callback rules while it runs.
class Checker {
 public:
  // Stop issuing reads once this many body bytes have arrived (-1: read to the end).
  int64_t hold_after = -1;
  // Slept inside OnRead before the next Read is issued, which turns the checker into a slow
  // reader.
  int read_delay_ms = 0;
  // Used by Start to allocate the buffer, so a test has to set it before calling Start.
  size_t buffer_size = 32 * 1024;

  Checker() {
    callback_ = Cronet_UrlRequestCallback_CreateWith(&OnRedirect, &OnStarted, &OnRead, &OnSucceeded,
                                                     &OnFailed, &OnCanceled);
    Cronet_UrlRequestCallback_SetClientContext(callback_, this);
    buffer_ = Cronet_Buffer_Create();
  }
  // The request goes first because it holds plain pointers to the callback and perhaps to the
  // buffer; destroying either of those earlier would leave it pointing at freed objects. The
  // request is null when Start was never called.
  ~Checker() {
    if (request_)
      Cronet_UrlRequest_Destroy(request_);
    Cronet_UrlRequestCallback_Destroy(callback_);
    Cronet_Buffer_Destroy(buffer_);
  }

  // Gives back the first result that is not success, whether from init or from start, so a test
  // can tell a request refused at once from one that fails later through a callback. Meant to be
  // called once per checker, as it overwrites request_.
  Cronet_RESULT Start(Cronet_EnginePtr engine,
                      Cronet_ExecutorPtr executor,
                      const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    Cronet_Buffer_InitWithAlloc(buffer_, buffer_size);
    request_ = Cronet_UrlRequest_Create();
    Cronet_UrlRequestParamsPtr params = Cronet_UrlRequestParams_Create();
    Cronet_UrlRequestParams_http_method_set(params, "GET");
    for (const auto& h : headers) {
      Cronet_HttpHeaderPtr header = Cronet_HttpHeader_Create();
      Cronet_HttpHeader_name_set(header, h.first.c_str());
      Cronet_HttpHeader_value_set(header, h.second.c_str());
      Cronet_UrlRequestParams_request_headers_add(params, header);
      Cronet_HttpHeader_Destroy(header);
    }
    Cronet_RESULT r = Cronet_UrlRequest_InitWithParams(request_, engine, url.c_str(), params,
                                                       callback_, executor);
    // Released before the result is looked at, so the early return below does not leak the params.
    Cronet_UrlRequestParams_Destroy(params);
    if (r != Cronet_RESULT_SUCCESS)
      return r;
    return Cronet_UrlRequest_Start(request_);
  }

  // False means the time ran out, which a test may also want: a short timeout shows that no
  // terminal event has come yet. The count is raised in Leave, after the event name and any error
  // text are stored, so both can be read once this returns true.
  bool WaitTerminal(int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return terminals_ > 0; });
  }
  // Counts bytes appended by OnRead, so it can return while that callback is still running. The
  // total may exceed n, because reads come in whole buffers or parts of them.
  bool WaitBytes(int64_t n, int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return static_cast<int64_t>(body_.size()) >= n; });
  }
  // Issues the next Read by hand (after a hold).
  void ReadNow() {
    {
      // Counted before the call: the completion can run on a pool thread before Read returns, and
      // would otherwise be taken for one that nobody asked for.
      std::lock_guard<std::mutex> lock(mutex_);
      ++outstanding_reads_;
    }
    Cronet_UrlRequest_Read(request_, buffer_);
  }
  void Cancel() { Cronet_UrlRequest_Cancel(request_); }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::string body() {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }
  std::string error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  int status() const { return status_; }
  std::string RequestLog() { return Cronet_UrlRequest_GetRequestLog(request_); }

  // The rules: no overlap, no unasked read completion, one terminal, nothing after it.
  void ExpectRulesHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_FALSE(overlap_) << "callbacks overlapped";
    EXPECT_EQ(unasked_reads_, 0) << "read completed without an outstanding Read";
    EXPECT_EQ(terminals_, 1);
    EXPECT_EQ(after_terminal_, 0) << "an event followed the terminal event";
  }

 private:
  static Checker* Self(Cronet_UrlRequestCallbackPtr cb) {
    return static_cast<Checker*>(Cronet_UrlRequestCallback_GetClientContext(cb));
  }
  // Marks entry into a callback; returns false if another one is running.
  void Enter(const std::string& event) {
    // An atomic exchange rather than a lock: a lock would make a second callback wait its turn and
    // so conceal the overlap. Once set, overlap_ stays set until the test reads it.
    if (busy_.exchange(true))
      overlap_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    // The terminal count rises only in Leave, so a terminal event does not count itself here,
    // while a second one is counted as following the first.
    if (terminals_ > 0)
      ++after_terminal_;
    events_.push_back(event);
  }
  void Leave(bool terminal) {
    // Give a concurrent (wrong) callback the chance to show itself.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    busy_ = false;
    // Notified under the lock: a waiter that sees the terminal event may destroy the
    // checker as soon as it holds the lock again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminal)
      ++terminals_;
    cv_.notify_all();
  }
  // Decides and counts under the lock, then calls Read outside it. With hold_after at 262144, a
  // body of 262143 bytes still triggers one more read, so the total can pass the limit by almost a
  // buffer; at 262144 or more, reading stops and the transfer is left to fill its staging.
  void MaybeRead() {
    bool read;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      read = hold_after < 0 || static_cast<int64_t>(body_.size()) < hold_after;
      if (read)
        ++outstanding_reads_;
    }
    if (read)
      Cronet_UrlRequest_Read(request_, buffer_);
  }

  static void OnRedirect(Cronet_UrlRequestCallbackPtr cb,
                         Cronet_UrlRequestPtr request,
                         Cronet_UrlResponseInfoPtr info,
                         Cronet_String url) {
    Checker* c = Self(cb);
    // The target is stored as part of the event name, so tests can check both the order of hops
    // and the URL handed to the callback.
    c->Enter(std::string("redirect ") + url);
    Cronet_UrlRequest_FollowRedirect(request);
    c->Leave(false);
  }
  static void OnStarted(Cronet_UrlRequestCallbackPtr cb,
                        Cronet_UrlRequestPtr request,
                        Cronet_UrlResponseInfoPtr info) {
    Checker* c = Self(cb);
    c->Enter("started");
    c->status_ = Cronet_UrlResponseInfo_http_status_code_get(info);
    // The first Read is issued here, while busy_ is still set. A completion handed over too early
    // would therefore enter on another pool thread and be seen as an overlap.
    c->MaybeRead();
    c->Leave(false);
  }
  static void OnRead(Cronet_UrlRequestCallbackPtr cb,
                     Cronet_UrlRequestPtr request,
                     Cronet_UrlResponseInfoPtr info,
                     Cronet_BufferPtr buffer,
                     uint64_t count) {
    Checker* c = Self(cb);
    // Does the overlap check itself instead of calling Enter, because the number of read
    // completions depends on how the body is split up. Leaving them out of events_ lets tests
    // compare the whole list exactly.
    if (c->busy_.exchange(true))
      c->overlap_ = true;
    {
      std::lock_guard<std::mutex> lock(c->mutex_);
      if (c->terminals_ > 0)
        ++c->after_terminal_;
      // An unasked completion is counted apart and leaves the outstanding count at zero, so it
      // cannot cancel out a later genuine Read.
      if (c->outstanding_reads_ == 0)
        ++c->unasked_reads_;
      else
        --c->outstanding_reads_;
      // Must come before MaybeRead: the next Read reuses the same buffer, and its contents could
      // then be overwritten.
      c->body_.append(static_cast<const char*>(Cronet_Buffer_GetData(buffer)), count);
      ++c->read_events_;
    }
    if (c->read_delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(c->read_delay_ms));
    // Asks for more before busy_ is cleared, so that the next completion, if it did not wait for
    // this callback to return, would be caught as an overlap.
    c->MaybeRead();
    c->busy_ = false;
    c->cv_.notify_all();
  }
  static void OnSucceeded(Cronet_UrlRequestCallbackPtr cb,
                          Cronet_UrlRequestPtr request,
                          Cronet_UrlResponseInfoPtr info) {
    Checker* c = Self(cb);
    c->Enter("succeeded");
    c->Leave(true);
  }
  static void OnFailed(Cronet_UrlRequestCallbackPtr cb,
                       Cronet_UrlRequestPtr request,
                       Cronet_UrlResponseInfoPtr info,
                       Cronet_ErrorPtr error) {
    Checker* c = Self(cb);
    c->Enter("failed");
    {
      // Stored between Enter and Leave, so a waiter released by the terminal count finds the
      // message in place.
      std::lock_guard<std::mutex> lock(c->mutex_);
      c->error_ = Cronet_Error_message_get(error);
    }
    c->Leave(true);
  }
  static void OnCanceled(Cronet_UrlRequestCallbackPtr cb,
                         Cronet_UrlRequestPtr request,
                         Cronet_UrlResponseInfoPtr info) {
    Checker* c = Self(cb);
    c->Enter("canceled");
    c->Leave(true);
  }

  Cronet_UrlRequestCallbackPtr callback_;
  // One buffer serves all reads of the request, which works because the next Read is issued only
  // after the previous bytes have been copied out.
  Cronet_BufferPtr buffer_;
  Cronet_UrlRequestPtr request_ = nullptr;
  // This flag and the next two fields are atomic because callbacks write them without holding
  // mutex_.
  std::atomic<bool> busy_{false};
  std::atomic<bool> overlap_{false};
  std::atomic<int> status_{0};
  // Guards the events, the body, the error text and the counters below, which pool threads write
  // and the test thread reads.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::string body_;
  std::string error_;
  // The Read that meets the end of the body is answered by a terminal event, not by a completion,
  // so this normally ends at one rather than zero. That is why the rules do not check it.
  int outstanding_reads_ = 0;
  int unasked_reads_ = 0;
  int read_events_ = 0;
  int terminals_ = 0;
  int after_terminal_ = 0;
};

// Compares each byte with the pattern at its own position, so shifted or reordered data shows up
// wherever the pattern differs. An empty or shortened body still matches, hence the separate size
// checks in the tests.
bool MatchesPattern(const std::string& body, uint64_t offset = 0) {
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != testsupport::PatternByte(offset + i))
      return false;
  }
  return true;
}

class CronetkitTest : public ::testing::Test {
 protected:
  // Starts a fresh server and engine for each test. The QUIC, cache and skein values are there for
  // the start log test; the user agent is checked on the wire by the slow read test.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    engine_ = Cronet_Engine_Create();
    Cronet_EngineParamsPtr params = Cronet_EngineParams_Create();
    Cronet_EngineParams_user_agent_set(params, "cronetkit-test/1");
    Cronet_EngineParams_enable_quic_set(params, true);
    Cronet_EngineParams_http_cache_mode_set(params, Cronet_EngineParams_HTTP_CACHE_MODE_DISK);
    Cronet_SkeinParamsPtr skein = Cronet_SkeinParams_Create();
    Cronet_SkeinParams_app_id_set(skein, "42");
    Cronet_SkeinParams_device_platform_set(skein, "win");
    Cronet_EngineParams_skein_params_set(params, skein);
    Cronet_SkeinParams_Destroy(skein);
    ASSERT_EQ(Cronet_Engine_StartWithParams(engine_, params), Cronet_RESULT_SUCCESS);
    Cronet_EngineParams_Destroy(params);
  }
  // Runs after the test body, so its checkers and their requests are already gone, but before the
  // fixture's members are destroyed, so the executor still exists while the engine shuts down.
  void TearDown() override {
    server_.Stop();
    Cronet_Engine_Shutdown(engine_);
    Cronet_Engine_Destroy(engine_);
  }

  LoopbackHttpServer server_;
  PoolExecutor executor_;
  Cronet_EnginePtr engine_ = nullptr;
};

TEST_F(CronetkitTest, KeepsTheTuningParametersOnlyInItsStartLog) {
  const std::string log = Cronet_Engine_GetStartLog(engine_);
  // The expected texts mirror what SetUp passed in: QUIC enabled, the disk cache mode, which is
  // logged as 3, and the app id.
  EXPECT_NE(log.find("quic=on (kept, not used)"), std::string::npos) << log;
  EXPECT_NE(log.find("http_cache_mode=3 (kept, not used)"), std::string::npos) << log;
  EXPECT_NE(log.find("app_id=\"42\""), std::string::npos) << log;
  Cronet_EngineParamsPtr again = Cronet_EngineParams_Create();
  // SetUp has already started this engine, so a second start has to be refused.
  EXPECT_EQ(Cronet_Engine_StartWithParams(engine_, again), Cronet_RESULT_ILLEGAL_STATE);
  Cronet_EngineParams_Destroy(again);
}

// The body is 10485760 bytes, forty times the 256 KiB staging, so it cannot be buffered whole.
// With 32 KiB buffers it takes at least 320 reads, each followed by a pause of a millisecond or
// more, which makes the transfer depend on the reader's pace.
TEST_F(CronetkitTest, ReadsTenMegabytesSlowlyWithEqualBytes) {
  Reply reply;
  reply.generated_size = 10 * 1024 * 1024;
  server_.SetReply("/bytes", reply);
  Checker checker;
  checker.read_delay_ms = 1;
  ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/bytes")), Cronet_RESULT_SUCCESS);
  ASSERT_TRUE(checker.WaitTerminal(60000));
  checker.ExpectRulesHeld();
  EXPECT_EQ(checker.events().back(), "succeeded");
  EXPECT_EQ(checker.body().size(), reply.generated_size);
  EXPECT_TRUE(MatchesPattern(checker.body()));
  EXPECT_EQ(server_.Requests()[0].Header("User-Agent"), "cronetkit-test/1");
}

// The peer cuts the body after 1 MB: failed ends the request. A reader that holds back
// keeps the transfer paused, so the cut shows only once it asks again.
TEST_F(CronetkitTest, FailsAfterAPartialBodyWhenTheReaderGetsThere) {
  Reply reply;
  reply.generated_size = 4 * 1024 * 1024;
  reply.cut_after = 1024 * 1024;
  server_.SetReply("/fail-after", reply);
  // The first pass reads without stopping, the second holds back. Both must end with the same
  // 1048576 bytes, since what arrived before the break is handed out ahead of the failure.
  for (const bool holding : {false, true}) {
    Checker checker;
    if (holding)
      checker.hold_after = 256 * 1024;
    ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/fail-after")),
              Cronet_RESULT_SUCCESS);
    if (holding) {
      ASSERT_TRUE(checker.WaitBytes(256 * 1024));
      // A timeout is the expected outcome. About 256 KiB has been read and at most another 256 KiB
      // is staged, roughly half of the 1 MiB sent before the cut, so a paused transfer has not
      // reached the break.
      EXPECT_FALSE(checker.WaitTerminal(300)) << "the paused transfer saw the cut early";
      // Lifted before ReadNow, or the completion of that read would find the body past the limit
      // and stop again. No read is outstanding during the hold, so no callback is looking at the
      // value.
      checker.hold_after = -1;
      checker.ReadNow();
    }
    ASSERT_TRUE(checker.WaitTerminal()) << holding;
    checker.ExpectRulesHeld();
    EXPECT_EQ(checker.events().back(), "failed") << holding;
    EXPECT_FALSE(checker.error().empty());
    EXPECT_EQ(checker.body().size(), 1024u * 1024u);
    EXPECT_TRUE(MatchesPattern(checker.body()));
    EXPECT_NE(checker.RequestLog().find("\"status\":\"FAILED\""), std::string::npos);
  }
}

TEST_F(CronetkitTest, CancelMidBodyEndsWithOneCanceledAndTheWaitingReadNeverCompletes) {
  Reply reply;
  reply.generated_size = 8 * 1024 * 1024;
  reply.piece_delay_ms = 1500;
  server_.SetReply("/drip", reply);
  Checker checker;
  // The buffer equals the amount waited for below, so the test goes on once a first 64 KiB has
  // arrived.
  checker.buffer_size = 64 * 1024;
  ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/drip")), Cronet_RESULT_SUCCESS);
  ASSERT_TRUE(checker.WaitBytes(64 * 1024));
  // A read now waits for the next piece, which is 1.5 s away.
  const size_t before = checker.body().size();
  checker.Cancel();
  ASSERT_TRUE(checker.WaitTerminal());
  // Leaves time for a stray callback after the terminal event; without the wait the checks below
  // could pass before it arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  checker.ExpectRulesHeld();
  EXPECT_EQ(checker.events().back(), "canceled");
  // An unchanged size shows that the waiting read did not deliver bytes after the cancel.
  EXPECT_EQ(checker.body().size(), before);
  EXPECT_NE(checker.RequestLog().find("\"status\":\"CANCELED\""), std::string::npos);
}

// A 204 answer has no body, so the Read issued from OnStarted finds the body already ended and is
// answered with succeeded.
TEST_F(CronetkitTest, AnEmptyBodySucceedsAtTheFirstRead) {
  Reply reply;
  reply.status = 204;
  server_.SetReply("/empty", reply);
  Checker checker;
  ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/empty")), Cronet_RESULT_SUCCESS);
  ASSERT_TRUE(checker.WaitTerminal());
  checker.ExpectRulesHeld();
  EXPECT_EQ(checker.events(), (std::vector<std::string>{"started", "succeeded"}));
  EXPECT_EQ(checker.status(), 204);
}

// Covers both forms of Location: the first hop gives a path with a query, which must be resolved
// against the request's URL, and the second gives a full URL.
TEST_F(CronetkitTest, FollowsATwoHopRedirectOnlyWhenAsked) {
  Reply hop1;
  hop1.status = 302;
  hop1.headers = {{"Location", "/hop2?x=1"}};
  hop1.body = "moved";
  Reply hop2;
  hop2.status = 301;
  hop2.headers = {{"Location", server_.Url("/final")}};
  Reply final_reply;
  final_reply.body = "arrived";
  server_.SetReply("/redirect", hop1);
  server_.SetReply("/hop2", hop2);
  server_.SetReply("/final", final_reply);
  Checker checker;
  ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/redirect")),
            Cronet_RESULT_SUCCESS);
  ASSERT_TRUE(checker.WaitTerminal());
  checker.ExpectRulesHeld();
  // Started appears once, after the last hop, because an answer that redirects is reported only as
  // a redirect.
  const std::vector<std::string> expected = {"redirect " + server_.Url("/hop2?x=1"),
                                             "redirect " + server_.Url("/final"), "started",
                                             "succeeded"};
  EXPECT_EQ(checker.events(), expected);
  // The first hop's own body, "moved", must not leak into what the caller reads.
  EXPECT_EQ(checker.body(), "arrived");
  const std::string log = checker.RequestLog();
  // The log keeps the URL the request began with, while redirect_info names the target of the
  // latest hop.
  EXPECT_NE(log.find("\"origin_url\":\"" + server_.Url("/redirect") + "\""), std::string::npos);
  EXPECT_NE(log.find("\"redirect_info\":{\"url\":\"" + server_.Url("/final") + "\"}"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"status\":\"SUCCESS\""), std::string::npos);
  EXPECT_NE(log.find("\"request_sent_time\":"), std::string::npos);
}

// A Qt program runs with the user's C-library locale. A redirect named by an all-capitals
// header is still followed under Turkish case rules, where "I" does not fold to "i", and the
// request log keeps a decimal point under a decimal comma, as its JSON needs.
TEST_F(CronetkitTest, RedirectsAndTheLogReadAlikeUnderTheUsersLocale) {
  Reply hop;
  hop.status = 302;
  hop.headers = {{"LOCATION", server_.Url("/final")}};
  hop.body = "moved";
  Reply final_reply;
  final_reply.body = "arrived";
  server_.SetReply("/redirect", hop);
  server_.SetReply("/final", final_reply);
  // Anchored at the end of the log and strict about a point followed by three digits, so a decimal
  // comma makes the search fail. The first group captures the sent time.
  const std::regex timing(
      R"re(,"timing":\{"request":\{"request_sent_time":([0-9]+\.[0-9]{3}),"response_recv_time":[0-9]+\.[0-9]{3}\}\}\}$)re");
  for (const char* locale : {"tr_TR.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    // Scoped to one pass and set before the request starts, so header matching and log formatting
    // both run under this locale.
    testsupport::ScopedUserLocale user(locale);
    ASSERT_TRUE(user.error().empty()) << user.error();
    Checker checker;
    ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/redirect")),
              Cronet_RESULT_SUCCESS);
    ASSERT_TRUE(checker.WaitTerminal());
    checker.ExpectRulesHeld();
    const std::vector<std::string> expected = {"redirect " + server_.Url("/final"), "started",
                                               "succeeded"};
    EXPECT_EQ(checker.events(), expected);
    EXPECT_EQ(checker.body(), "arrived");
    const std::string log = checker.RequestLog();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, timing)) << log;
    double sent = 0;
    const std::string text = found[1];
    // from_chars ignores the locale. strtod under the German one would stop at the point and lose
    // the fraction. If parsing fails, sent stays 0 and the check below fails.
    std::from_chars(text.data(), text.data() + text.size(), sent);
    // Ten minutes of slack is ample for a slow machine, yet tight enough to catch a value that is
    // not in seconds since the epoch.
    EXPECT_NEAR(sent, static_cast<double>(std::time(nullptr)), 600.0) << log;
  }
}

// An empty value is the special case: libcurl reads "Name:" with nothing after it as an order to
// drop the header, and sends an empty one only when it is written as "Name;". The test therefore
// asks whether X-Empty arrived at all.
TEST_F(CronetkitTest, ForwardsTheRangeHeaderUnchanged) {
  Reply reply;
  reply.status = 206;
  reply.body = "tail";
  server_.SetReply("/range", reply);
  Checker checker;
  ASSERT_EQ(checker.Start(engine_, executor_.get(), server_.Url("/range"),
                          {{"Range", "bytes=100-"}, {"X-Empty", ""}}),
            Cronet_RESULT_SUCCESS);
  ASSERT_TRUE(checker.WaitTerminal());
  checker.ExpectRulesHeld();
  const RecordedRequest sent = server_.Requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.Header("Range"), "bytes=100-");
  EXPECT_TRUE(sent.HasHeader("X-Empty"));
  EXPECT_EQ(checker.body(), "tail");
}

// With a proxy named by the environment, requests to this machine's own addresses go
// direct (no proxy can reach them) while other hosts' go through the proxy; a redirect from
// a proxied host back to a loopback address goes direct again.
TEST_F(CronetkitTest, LoopbackRequestsBypassAProxyOfTheEnvironment) {
  LoopbackHttpServer proxy;
  ASSERT_TRUE(proxy.Start());
  Reply direct;
  direct.body = "direct";
  server_.SetReply("/data", direct);
  Reply relayed;
  relayed.status = 302;
  relayed.headers = {{"Location", server_.Url("/data")}};
  relayed.body = "moved";
  // A client sends a plain HTTP request to a proxy with the full URL as its target, so the reply
  // is registered under that URL and not under a path.
  proxy.SetReply("http://lesson.example/page", relayed);
  // The engine was started in SetUp, before these variables are set, so the proxied case passes
  // only if they are looked up later than engine start.
  testsupport::ScopedEnv env;
  // http_proxy is in lower case because libcurl deliberately ignores the upper-case form of that
  // one name.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    env.Set(name, proxy.BaseUrl());
  // An exclusion list inherited from the machine could send requests direct by itself and blur
  // what is being tested.
  for (const char* name : {"no_proxy", "NO_PROXY"})
    env.Unset(name);
  const std::string port = std::to_string(server_.port());
  // The proxied counts are running totals over one proxy, so the order of the cases matters: three
  // direct ones leave it at 0 and the last raises it to 1.
  struct Case {
    std::string url;
    size_t proxied;  // requests the proxy has seen afterwards
  } const cases[] = {
      {server_.Url("/data"), 0},
      {"http://localhost:" + port + "/data", 0},
      {"http://LESSON.localhost:" + port + "/data", 0},
      {"http://lesson.example/page", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Checker checker;
    ASSERT_EQ(checker.Start(engine_, executor_.get(), c.url), Cronet_RESULT_SUCCESS);
    ASSERT_TRUE(checker.WaitTerminal());
    checker.ExpectRulesHeld();
    EXPECT_EQ(checker.events().back(), "succeeded");
    // The last case gets this body as well: the proxy answers with a redirect to the loopback
    // server, and following it directly keeps the proxy's count at 1 instead of 2.
    EXPECT_EQ(checker.body(), "direct");
    EXPECT_EQ(proxy.RequestCount(), c.proxied);
  }
  // Fatal on a mismatch, because the next line indexes the first recorded request.
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://lesson.example/page");
}

// Both refusals come back from Start itself, so no callback is expected and the rules, which
// demand a terminal event, are not checked.
TEST_F(CronetkitTest, RefusesOtherSchemesAndAStoppedEngine) {
  Checker other;
  EXPECT_EQ(other.Start(engine_, executor_.get(), "ftp://127.0.0.1/x"),
            Cronet_RESULT_ILLEGAL_ARGUMENT);
  // Created but never started, which is the state the request has to refuse.
  Cronet_EnginePtr idle = Cronet_Engine_Create();
  Checker stopped;
  EXPECT_EQ(stopped.Start(idle, executor_.get(), server_.Url("/x")), Cronet_RESULT_ILLEGAL_STATE);
  Cronet_Engine_Destroy(idle);
}

// Starting and then stopping a server yields a port that was just in use and now has no listener.
// Start still succeeds, since connecting happens later on the network thread, and failed comes
// without a started before it.
TEST_F(CronetkitTest, ReportsARefusedConnectionAsFailed) {
  LoopbackHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string url = closed.Url("/gone");
  closed.Stop();
  Checker checker;
  ASSERT_EQ(checker.Start(engine_, executor_.get(), url), Cronet_RESULT_SUCCESS);
  ASSERT_TRUE(checker.WaitTerminal());
  checker.ExpectRulesHeld();
  EXPECT_EQ(checker.events(), std::vector<std::string>{"failed"});
}

}  // namespace
