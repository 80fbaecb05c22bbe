// The request layer and the custom-scheme handlers against the loopback HTTP server through
// the real network library: the ring and the executor alone, then whole fetches driven the
// way the engine drives a resource handler.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/common/text.h"
#include "base/os/debug_output.h"
#include "ceflib/common/browser/net/custom_scheme.h"
#include "ceflib/common/browser/net/custom_scheme_local.h"
#include "ceflib/common/browser/net/response_ring_buffer.h"
#include "ceflib/common/browser/net/skein_debug_print.h"
#include "ceflib/common/browser/net/skein_executor.h"
#include "ceflib/common/browser/net/skein_url_request_callback.h"
#include "ceflib/common/browser/net/tests/scheme_driver.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/files.h"
#include "include/cef_parser.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using client::custom_scheme::ClientSchemeHandler;
using client::custom_scheme::ClientSchemeLocalHandler;
using testsupport::Reply;

// The tests take the ring and the executor in isolation first, then run whole fetches against an
// in-process server, and end with fonts read from disk. The fetch helper starts a handler, takes
// its headers and reads until a count of zero or less, handing back the body, the final read code
// and the buffering peak together. Slow readers, slow or cut replies and canceled or dropped
// handlers bring the buffer to its full, empty and failing states. The fixtures keep fake engine
// threads for the handlers to be started on. Tests of the log and the trace search the captured
// text for what must and must not appear.
constexpr int kReadSize = 64 * 1024;

// ---------------------------------------------------------------------------------------
// The ring and the executor.

TEST(ResponseRingBufferTest, WrapsAroundAndRefusesWhatDoesNotFit) {
  // Trace with a capacity of 8: six bytes in, four out, which leaves "ef" at the end. Six more
  // fill the ring exactly, two of them behind "ef" and four at the start, and the last read has to
  // join both parts in order.
  ResponseRingBuffer ring;
  ring.Init(8);
  EXPECT_TRUE(ring.Write("abcdef", 6));
  char out[8] = {};
  // The count goes in as the number wanted and comes back as the number read, so it is set again
  // before each read.
  int32_t count = 4;
  ring.Read(out, &count);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_TRUE(ring.Write("ghijkl", 6));  // wraps past the end
  // A refused write must change nothing: the ring still holds 8 bytes, and total_written ends at 6
  // + 6 = 12, not 13.
  EXPECT_FALSE(ring.Write("xyz", 1)) << "one byte over the capacity";
  EXPECT_EQ(ring.Used(), 8);
  count = 8;
  ring.Read(out, &count);
  EXPECT_EQ(std::string(out, 8), "efghijkl");
  EXPECT_EQ(ring.total_written, 12);
  EXPECT_EQ(ring.total_read, 12);
  // Since the count stays at 5 with nothing copied, a caller cannot recognise an empty ring by it
  // and has to look at Used() first.
  count = 5;
  ring.Read(out, &count);
  EXPECT_EQ(count, 5) << "an empty ring leaves the count unchanged";
  // The peak is a high-water mark: it stays at 8 although the ring is empty by now.
  EXPECT_EQ(ring.peak_used, 8);
}

// Three runnables must run in the order they were handed over. A fourth, handed over after Stop,
// must leave no trace in the log.
TEST(SkeinExecutorTest, RunsInOrderAndDestroysRunnablesHandedToItAfterStop) {
  // The runnables append from the executor's thread while the test reads from its own, hence the
  // mutex.
  struct Log {
    std::mutex mutex;
    std::vector<int> order;
  } log;
  struct Item {
    Log* log;
    int n;
  };
  auto make = [&](Item* item) {
    // Cronet takes a plain function pointer, so the lambda can capture nothing; the item travels
    // as the runnable's client context. The executor takes over the runnable, which is why the
    // test never destroys one.
    Cronet_RunnablePtr r = Cronet_Runnable_CreateWith([](Cronet_RunnablePtr self) {
      auto* it = static_cast<Item*>(Cronet_Runnable_GetClientContext(self));
      std::lock_guard<std::mutex> lock(it->log->mutex);
      it->log->order.push_back(it->n);
    });
    Cronet_Runnable_SetClientContext(r, item);
    return r;
  };
  // Declared before the executor, as the log is, so both are still there while the executor is
  // being destroyed.
  Item items[4] = {{&log, 1}, {&log, 2}, {&log, 3}, {&log, 4}};
  SkeinExecutor executor;
  for (int i = 0; i < 3; ++i)
    Cronet_Executor_Execute(executor.GetExecutor(), make(&items[i]));
  // Waiting for all three keeps the result independent of what Stop does with work still queued.
  ASSERT_TRUE(cloudtest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.order.size() == 3;
  }));
  executor.Stop();
  Cronet_Executor_Execute(executor.GetExecutor(), make(&items[3]));  // destroyed, never run
  std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------
// Whole fetches through ClientSchemeHandler.

std::string Pattern(size_t n, uint64_t offset = 0) {
  // Byte i is computed from its position in the stream, the same way as the generated replies, so
  // a lost or repeated chunk shows up as a mismatch from there on.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = testsupport::PatternByte(offset + i);
  return s;
}

// The count includes the "." and ".." entries and the descriptor opened for the listing itself, so
// only the difference between two calls means anything.
int OpenFileCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir))
      ++n;
    closedir(dir);
  }
  return n;
}

// The handlers are locals of the test bodies or of Fetch, so they are gone before TearDown stops
// the server they talk to.
class SchemeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  void TearDown() override { server_.Stop(); }

  struct Fetched {
    nettest::Headers headers;
    std::string body;
    // The initial 1 is a value the read loop never stores, so it marks a fetch that did not get as
    // far as reading.
    int end = 1;  // 0 end of data, < 0 failure, Waiter::kNone when a read never completed
    int32_t peak = 0;
  };

  // Fetches |url| through a new handler and reads to the end, pausing |pause_ms| between
  // reads (and |hold_ms| before the first one).
  Fetched Fetch(const std::string& url,
                const std::string& method = "GET",
                const CefRequest::HeaderMap& headers = {},
                int pause_ms = 0,
                int hold_ms = 0) {
    // When the handler does not start or asks for a redirect, the fetch returns early with end
    // still at 1 and no body.
    Fetched f;
    CefRefPtr<ClientSchemeHandler> handler(new ClientSchemeHandler());
    if (!nettest::Begin(handler, nettest::MakeRequest(url, method, headers)))
      return f;
    f.headers = nettest::GetHeaders(handler);
    // With a redirect the engine would start over at the new address, so this handler has no body
    // to read.
    if (!f.headers.redirect.empty())
      return f;
    // Holding back the first read lets data, or a failure, reach the buffer while no read is
    // waiting.
    if (hold_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    std::vector<char> buffer(kReadSize);
    for (;;) {
      const int n = nettest::ReadOnce(handler, buffer.data(), kReadSize);
      // One test covers the three ways to finish: 0 at the end of the data, a negative error code,
      // and Waiter::kNone, which is -1000, on a timeout.
      if (n <= 0) {
        f.end = n;
        break;
      }
      f.body.append(buffer.data(), static_cast<size_t>(n));
      if (pause_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    // Has to be taken here, since the handler goes away when the function returns.
    f.peak = handler->PeakBufferedBytes();
    return f;
  }

  cloudtest::CloudEnv env_;
  cefshim::fakes::FakeThreads threads_;
  testsupport::LoopbackHttpServer server_;
};

// Ten megabytes in reads of at most 64 KB take 160 reads or more, and with 3 ms between them the
// server runs well ahead of the reader.
TEST_F(SchemeHandlerTest, ReadsTenMegabytesSlowlyWithinTheBackPressureBound) {
  Reply reply;
  reply.generated_size = 10 * 1024 * 1024;
  server_.SetReply("/bytes", reply);
  const Fetched f = Fetch(server_.Url("/bytes"), "GET", {}, 3);
  EXPECT_EQ(f.end, 0);
  EXPECT_EQ(f.headers.length, static_cast<int64_t>(reply.generated_size));
  ASSERT_EQ(f.body.size(), reply.generated_size);
  // Compared with == inside EXPECT_TRUE, so that a mismatch does not print ten megabytes.
  EXPECT_TRUE(f.body == Pattern(f.body.size())) << "bytes differ";
  // The peak may pass 4 MB by 32 KB at most. The check after it demands that 4 MB was really
  // reached; otherwise the upper bound would prove nothing.
  EXPECT_LE(f.peak, 4 * 1024 * 1024 + 32 * 1024);
  EXPECT_GE(f.peak, 4 * 1024 * 1024) << "the network reads never had to stop";
}

// The peer cuts a 4 MB body after 1 MB. Without a read waiting, the reader gets the part
// that arrived and then -2, never an ordinary end that would pass the part off as the whole
// body; a read that waits when the failure comes gets -2.
TEST_F(SchemeHandlerTest, FailureAfterPartOfTheBodyWithAndWithoutAWaitingRead) {
  // In the first case the pieces come without delay and the reader holds back 500 ms, so the
  // failure is already there at the first read. In the second, 100 ms between pieces keep the
  // reader ahead, so a read is waiting when the connection is cut.
  struct Case {
    bool waiting;
    int piece_delay_ms;
    int hold_ms;
    int expected_end;
  } const cases[] = {{false, 0, 500, -2}, {true, 100, 0, -2}};
  for (const Case& c : cases) {
    Reply reply;
    reply.generated_size = 4 * 1024 * 1024;
    reply.cut_after = 1024 * 1024;
    reply.piece_delay_ms = c.piece_delay_ms;
    server_.SetReply("/fail-after", reply);
    const Fetched f = Fetch(server_.Url("/fail-after"), "GET", {}, 0, c.hold_ms);
    EXPECT_EQ(f.end, c.expected_end) << c.waiting;
    EXPECT_TRUE(f.body == Pattern(f.body.size())) << c.waiting;
    // The size is fixed only when everything arrived before reading began. With a waiting read the
    // test just requires that what was delivered is a correct beginning of the body.
    if (!c.waiting) {
      EXPECT_EQ(f.body.size(), 1024u * 1024u);
    }
  }
}

// The reply pauses 3 s between pieces, which leaves a wide window in which a read is certain to be
// pending when the handler is canceled.
TEST_F(SchemeHandlerTest, CancelMidBodyLeavesTheWaitingReadUncompleted) {
  Reply reply;
  reply.generated_size = 8 * 1024 * 1024;
  reply.piece_delay_ms = 3000;
  server_.SetReply("/drip", reply);
  CefRefPtr<ClientSchemeHandler> handler(new ClientSchemeHandler());
  ASSERT_TRUE(nettest::Begin(handler, nettest::MakeRequest(server_.Url("/drip"))));
  nettest::GetHeaders(handler);
  std::vector<char> buffer(kReadSize);
  CefRefPtr<nettest::Waiter> waiter;
  int bytes_read = 0;
  // Drain the first piece, which may arrive in several chunks (a read that waits for one of
  // them is answered by it); the next read has to wait for the next piece, 3 s away.
  size_t drained = 0;
  for (;;) {
    // Each read gets its own waiter, so an answer to an earlier read cannot be taken for one to
    // the current read. The last one is still pending after the loop and is checked after the
    // cancel.
    waiter = new nettest::Waiter();
    ASSERT_TRUE(handler->Read(buffer.data(), kReadSize, bytes_read, waiter.get()));
    if (bytes_read > 0) {
      drained += static_cast<size_t>(bytes_read);
      continue;
    }
    // The whole first piece has been taken and this read returned nothing, so it stays pending
    // until the next piece or the cancel.
    if (drained >= Reply::kPieceBytes)
      break;
    const int got = waiter->Wait(30000);
    ASSERT_GT(got, 0) << "after " << drained << " bytes";
    drained += static_cast<size_t>(got);
  }
  handler->Cancel();
  // 600 ms is far less than the 3 s until the next piece, so an answer within that time could come
  // only from the cancel.
  EXPECT_EQ(waiter->Wait(600), nettest::Waiter::kNone);
  handler = nullptr;  // waits for the canceled request to end
}

TEST_F(SchemeHandlerTest, DroppedWhilePausedByBackPressureEndsItsRequest) {
  Reply reply;
  // Far more than the buffer takes, so with nobody reading the request cannot finish by itself and
  // is still open when the handler is dropped.
  reply.generated_size = 64 * 1024 * 1024;
  server_.SetReply("/big", reply);
  CefRefPtr<ClientSchemeHandler> handler(new ClientSchemeHandler());
  ASSERT_TRUE(nettest::Begin(handler, nettest::MakeRequest(server_.Url("/big"))));
  nettest::GetHeaders(handler);
  // Nobody reads: the ring fills and the network reads stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The deadline keeps the loop from running forever if the buffer never fills; the assertion
  // after it then reports that.
  while (handler->PeakBufferedBytes() < 4 * 1024 * 1024 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(handler->PeakBufferedBytes(), 4 * 1024 * 1024);
  // The last reference goes on another thread, so a destructor that never returns fails
  // the test instead of hanging it.
  std::promise<void> dropped;
  std::future<void> done = dropped.get_future();
  // The handler is captured by reference, so the thread clears the test's own variable. A copy
  // would leave a second reference behind and the destructor would not run.
  std::thread dropper([&handler, &dropped] {
    handler = nullptr;
    dropped.set_value();
  });
  const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the destructor waits for a request that never ends";
  // A std::thread destroyed while joinable ends the process, and joining one that is stuck would
  // hang the test, so it is detached in that case.
  if (returned)
    dropper.join();
  else
    dropper.detach();
}

// A known length of 0 must end at once instead of making the read wait for data. The status is
// still an ordinary 200.
TEST_F(SchemeHandlerTest, AnEmptyBodyEndsAtTheFirstRead) {
  server_.SetReply("/empty", Reply());
  const Fetched f = Fetch(server_.Url("/empty"));
  EXPECT_EQ(f.headers.status, 200);
  EXPECT_EQ(f.headers.length, 0);
  EXPECT_EQ(f.end, 0);
  EXPECT_TRUE(f.body.empty());
}

// The hops use a 302 with a relative Location and a 307 with an absolute one. The handler follows
// both itself, so the server counts three requests while the engine is given the final 200 and no
// redirect.
TEST_F(SchemeHandlerTest, FollowsRedirectsWithoutTheEngineSeeingThem) {
  Reply hop1, hop2, final_reply;
  hop1.status = 302;
  hop1.headers = {{"Location", "/hop2"}};
  hop2.status = 307;
  hop2.headers = {{"Location", server_.Url("/final")}};
  final_reply.body = "arrived";
  server_.SetReply("/redirect", hop1);
  server_.SetReply("/hop2", hop2);
  server_.SetReply("/final", final_reply);
  const Fetched f = Fetch("coursehttp://127.0.0.1:" + std::to_string(server_.port()) + "/redirect");
  EXPECT_TRUE(f.headers.redirect.empty());
  EXPECT_EQ(f.headers.status, 200);
  EXPECT_EQ(f.body, "arrived");
  EXPECT_EQ(server_.RequestCount(), 3u);
}

// The server already answers from byte 100 on. Skip therefore just reports the 100 bytes as
// skipped; dropping data from the body would lose all 8 bytes of "from-100".
TEST_F(SchemeHandlerTest, ForwardsRangeAndSkipsWithoutDiscarding) {
  Reply reply;
  reply.status = 206;
  reply.body = "from-100";
  server_.SetReply("/range", reply);
  CefRefPtr<ClientSchemeHandler> handler(new ClientSchemeHandler());
  ASSERT_TRUE(nettest::Begin(
      handler, nettest::MakeRequest(server_.Url("/range"), "GET", {{"Range", "bytes=100-"}})));
  EXPECT_EQ(nettest::GetHeaders(handler).status, 206);
  int64_t skipped = 0;
  // The callback is null because the skip is settled within the call, with true and the full
  // count.
  EXPECT_TRUE(handler->Skip(100, skipped, nullptr));
  EXPECT_EQ(skipped, 100);
  char buffer[64];
  const int n = nettest::ReadOnce(handler, buffer, sizeof(buffer));
  // A failed read gives a negative count, which the string constructor must not receive as a
  // length.
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "from-100");
  EXPECT_EQ(server_.Requests().at(0).Header("Range"), "bytes=100-");
}

// A leading "course" is dropped and the rest, with port, query and fragment, stays untouched. The
// third case has the scheme inside a query value, where it must be left alone.
TEST(SchemeUrlTest, MapsOnlyALeadingCourseScheme) {
  struct Case {
    const char* url;
    const char* network_url;
  } const cases[] = {
      {"coursehttp://h.example/a/b.js?x=1", "http://h.example/a/b.js?x=1"},
      {"coursehttps://h.example:8443/p#f", "https://h.example:8443/p#f"},
      {"http://h.example/?next=coursehttp://other/", "http://h.example/?next=coursehttp://other/"},
      {"https://h.example/x", "https://h.example/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClientSchemeHandler::ToNetworkUrl(c.url), c.network_url) << c.url;
}

// The user part is cut only before the first slash of the path, which is why mail@box survives.
// Query and fragment go even when there is no path or no scheme.
TEST(UrlForLogTest, KeepsSchemeHostPortAndPathOnly) {
  struct Case {
    const char* url;
    const char* shown;
  } const cases[] = {
      {"coursehttps://h.example:8443/a/b.js?token=t&x=1#f", "coursehttps://h.example:8443/a/b.js"},
      {"http://u:p@h.example/p", "http://h.example/p"},
      {"http://u@h.example", "http://h.example"},
      {"http://h.example/mail@box/x?k=v", "http://h.example/mail@box/x"},  // an @ in the path
      {"http://h.example#frag", "http://h.example"},
      {"no scheme?q=1", "no scheme"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UrlForLog(c.url), c.shown) << c.url;
}

// The engine's request is a POST with a 4-byte body, yet the server must see a GET without one.
// The target keeps %41 as written instead of decoding it to A.
TEST_F(SchemeHandlerTest, FetchesACourseUrlAsAPlainGetWithoutBody) {
  server_.SetReply("/page", Reply());
  CefRefPtr<CefRequest> request = nettest::MakeRequest(
      "coursehttp://127.0.0.1:" + std::to_string(server_.port()) + "/page?q=%41b");
  request->SetMethod("POST");
  CefRefPtr<CefPostData> post = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  element->SetToBytes(4, "data");
  post->AddElement(element);
  request->SetPostData(post);
  CefRefPtr<ClientSchemeHandler> handler(new ClientSchemeHandler());
  ASSERT_TRUE(nettest::Begin(handler, request));
  EXPECT_EQ(nettest::GetHeaders(handler).status, 200);
  const testsupport::RecordedRequest sent = server_.Requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/page?q=%41b");
  EXPECT_TRUE(sent.body.empty());
}

// Without a Content-Type the type comes from the file extension, or is text/html when there is
// none. A charset parameter is stripped. A chunked reply states no length, so the handler reports
// -1 rather than 2.
TEST_F(SchemeHandlerTest, DerivesTheMimeTypeAndLength) {
  struct Case {
    const char* path;
    const char* content_type;  // null: none sent
    bool chunked;
    std::string mime_type;
    int64_t length;
  } const cases[] = {
      {"/lib.js", nullptr, false, CefGetMimeType("js").ToString(), 2},
      {"/noext", nullptr, false, "text/html", 2},
      {"/style.css", "text/css; charset=utf-8", false, "text/css", 2},
      {"/stream.js", "application/javascript", true, "application/javascript", -1},
  };
  for (const Case& c : cases) {
    Reply reply;
    reply.body = "ok";
    reply.chunked = c.chunked;
    reply.omit_content_type = c.content_type == nullptr;
    if (c.content_type)
      reply.headers = {{"Content-Type", c.content_type}};
    server_.SetReply(c.path, reply);
    const Fetched f = Fetch(server_.Url(c.path));
    EXPECT_EQ(f.headers.mime_type, c.mime_type) << c.path;
    EXPECT_EQ(f.headers.length, c.length) << c.path;
    EXPECT_EQ(f.body, "ok") << c.path;
  }
  // The expected type of /lib.js comes from this same function, so if it returned nothing the case
  // above could pass without meaning.
  EXPECT_FALSE(CefGetMimeType("js").ToString().empty());
}

// Starting and stopping a second server yields a port where nobody listens, so the connection
// fails before any header. The handler still answers its header callback, and sends the engine to
// the same address under the plain scheme with the query intact.
TEST_F(SchemeHandlerTest, AFetchThatFailsBeforeTheResponseRedirectsToThePlainUrl) {
  testsupport::LoopbackHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string port = std::to_string(closed.port());
  closed.Stop();
  const Fetched f = Fetch("coursehttp://127.0.0.1:" + port + "/a.js?v=2");
  EXPECT_EQ(f.headers.redirect, "http://127.0.0.1:" + port + "/a.js?v=2");
}

// The log names each request by scheme, host and path only: what its query, fragment or
// user part carry (tokens, keys, passwords) stays out of every line, whatever the level,
// for fetches that fail, redirect or succeed.
TEST_F(SchemeHandlerTest, TheLogNamesARequestWithoutItsQueryOrCredentials) {
  // The debug level lets the detailed lines into the file as well, so the search below covers more
  // than the errors.
  InitLogging("skein.log", "t", "debug");
  testsupport::LoopbackHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string gone = "127.0.0.1:" + std::to_string(closed.port());
  closed.Stop();
  const std::string live = "127.0.0.1:" + std::to_string(server_.port());
  Reply moved;
  moved.status = 302;
  moved.headers = {{"Location", "/landed.js?token=redirtoken77"}};
  server_.SetReply("/moved.js", moved);
  server_.SetReply("/landed.js", Reply());
  server_.SetReply("/ok.js", Reply());
  // Each secret has its own text, so a failure names the part that leaked. The cases are a failed
  // fetch with query and fragment, one with a user part, a redirect and a success.
  struct Case {
    std::string url;
    std::string shown;  // what the log must still name
  } const cases[] = {
      {"coursehttp://" + gone + "/fail.js?token=failtoken11#frag99", gone + "/fail.js"},
      {"coursehttp://user:pwsecret33@" + gone + "/auth.js", gone + "/auth.js"},
      {"coursehttp://" + live + "/moved.js?access_key=movekey55", live + "/moved.js"},
      {"coursehttp://" + live + "/ok.js?sign=oksign66", live + "/ok.js"},
  };
  for (const Case& c : cases)
    Fetch(c.url);
  // Has to come before the file is read, so that lines still held back are written out.
  FlushLog();
  const std::string log = testsupport::ReadFile(util::GetLogDir() + "t/skein.log");
  for (const Case& c : cases)
    EXPECT_NE(log.find(c.shown), std::string::npos) << c.shown << "\n" << log;
  // This address appears in no case: it is reached through the redirect, whose Location carries a
  // token too. Like the checks before it, it also shows that the log was really written, since an
  // empty one would pass the absence checks.
  EXPECT_NE(log.find(live + "/landed.js"), std::string::npos) << log;
  for (const char* secret :
       {"failtoken11", "frag99", "pwsecret33", "user:", "redirtoken77", "movekey55", "oksign66"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

// A response's cookies are the site's login: the trace of its headers (standard output
// and the debug output) names a Set-Cookie header but never shows its value; other headers
// are shown as they came.
TEST_F(SchemeHandlerTest, TheHeaderTraceLeavesOutCookieValues) {
  Reply reply;
  // Two spellings of the header name, because header names are case-insensitive and a match on one
  // spelling would let the other value through.
  reply.headers = {{"Set-Cookie", "session=cookievalue42; Path=/; HttpOnly"},
                   {"set-cookie", "remember=cookievalue43"},
                   {"X-Trace", "plainvalue"}};
  server_.SetReply("/login.js", reply);
  std::vector<std::string> debug;
  std::mutex debug_mutex;
  // The hook may be called from other threads, hence the mutex. It refers to locals of this test,
  // so it is removed again before they go away.
  plat::SetDebugOutputHook([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(debug_mutex);
    debug.push_back(line);
  });
  testing::internal::CaptureStdout();
  const Fetched f = Fetch(server_.Url("/login.js"));
  const std::string out = testing::internal::GetCapturedStdout();
  plat::SetDebugOutputHook(nullptr);
  EXPECT_EQ(f.headers.status, 200);
  std::string traced = out;
  for (const std::string& line : debug)
    traced += line + "\n";
  // The harmless header proves that the trace was captured at all; without it, finding no cookie
  // value would say nothing.
  EXPECT_NE(traced.find("plainvalue"), std::string::npos) << traced;
  // Lowered before the search so that either spelling counts, and looked up in standard output
  // alone.
  EXPECT_NE(plat::Lower(out).find("set-cookie"), std::string::npos) << out;
  for (const char* secret : {"cookievalue42", "cookievalue43"})
    EXPECT_EQ(traced.find(secret), std::string::npos) << secret << "\n" << traced;
}

// ---------------------------------------------------------------------------------------
// Local fonts.

TEST(LocalFontNameTest, AcceptsOnlyTheThreeExactNames) {
  // The part after the last slash, without the query, must equal one of the names as a whole. A
  // path that goes on after the name, an added ".bak" or a leading "x" gives no name, and neither
  // does ".." or an empty last part.
  struct Case {
    const char* url;
    const char* name;
  } const cases[] = {
      {"https://cdn.example/fonts/FZLanTYJW-Zhun.TTF", "FZLanTYJW-Zhun.TTF"},
      {"coursehttp://h/x/FZLanTYJW-Cu.TTF?v=3", "FZLanTYJW-Cu.TTF"},
      {"https://h/FZLanTYJW-Zhong.TTF", "FZLanTYJW-Zhong.TTF"},
      {"https://h/FZLanTYJW-Cu.TTF/../../../etc/passwd", ""},
      {"https://h/a/FZLanTYJW-Cu.TTF.bak", ""},
      {"https://h/a/xFZLanTYJW-Cu.TTF", ""},
      {"https://h/a/..", ""},
      {"https://h/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClientSchemeLocalHandler::LocalFontName(c.url), c.name) << c.url;
}

// No server is needed here: the handler takes the file from the fonts folder of the environment's
// program directory, whatever host the URL names.
class LocalFontTest : public ::testing::Test {
 protected:
  cloudtest::CloudEnv env_;
  cefshim::fakes::FakeThreads threads_;
};

// The font has 10 bytes: a read of 4 gives 4, a read of 60 gives the remaining 6, and the next
// gives 0 for the end.
TEST_F(LocalFontTest, ServesABundledFontAndFailsAMissingOne) {
  env_.program().WriteFile("fonts/FZLanTYJW-Cu.TTF", "font-bytes");
  CefRefPtr<ClientSchemeLocalHandler> handler(new ClientSchemeLocalHandler());
  ASSERT_TRUE(nettest::Begin(handler, nettest::MakeRequest("https://h/f/FZLanTYJW-Cu.TTF")));
  nettest::Headers h = nettest::GetHeaders(handler);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.length, 10);
  EXPECT_EQ(h.response->GetHeaderByName("Content-Type").ToString(), "font/ttf; charset=utf-8");
  char buffer[64];
  EXPECT_EQ(nettest::ReadOnce(handler, buffer, 4), 4);
  EXPECT_EQ(nettest::ReadOnce(handler, buffer + 4, 60), 6);
  EXPECT_EQ(std::string(buffer, 10), "font-bytes");
  EXPECT_EQ(nettest::ReadOnce(handler, buffer, 60), 0);

  CefRefPtr<ClientSchemeLocalHandler> missing(new ClientSchemeLocalHandler());
  // A missing file does not stop the request from starting. The headers still say 200, with the
  // length unknown at -1, and the failure appears at the first read as -2.
  ASSERT_TRUE(nettest::Begin(missing, nettest::MakeRequest("https://h/f/FZLanTYJW-Zhun.TTF")));
  h = nettest::GetHeaders(missing);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.length, -1);
  EXPECT_EQ(nettest::ReadOnce(missing, buffer, 60), -2);
}

// The file is opened when the request starts and has to be closed by Cancel itself, not later by
// the destructor.
TEST_F(LocalFontTest, ClosesTheFileOnCancel) {
  env_.program().WriteFile("fonts/FZLanTYJW-Zhong.TTF", std::string(1000, 'f'));
  // Taken before the handler exists, so the difference of one below is the font file.
  const int before = OpenFileCount();
  CefRefPtr<ClientSchemeLocalHandler> handler(new ClientSchemeLocalHandler());
  ASSERT_TRUE(nettest::Begin(handler, nettest::MakeRequest("https://h/FZLanTYJW-Zhong.TTF")));
  EXPECT_EQ(OpenFileCount(), before + 1);
  char buffer[10];
  // Ten of 1000 bytes are read, so the file is still open in the middle when the cancel comes.
  EXPECT_EQ(nettest::ReadOnce(handler, buffer, 10), 10);
  handler->Cancel();
  // The handler is still referenced at this point, so the count can have dropped only through
  // Cancel.
  EXPECT_EQ(OpenFileCount(), before);
}

}  // namespace
