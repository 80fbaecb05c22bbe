/*
 * Covers the two ways a request can be made: through the browser engine, with fake engine and
 * thread objects, and through girder, with a real loopback server. Both are held to one contract
 * for the completion: an error of 0 whenever an answer arrived, whatever its HTTP status, an
 * engine error code otherwise, and a body that keeps its NUL bytes. The engine tests drive each
 * request by hand through the fake, so data and completion come at fixed points, while the girder
 * test has to wait for another thread.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/girder/http_client.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/cefposturl.h"
#include "ceflib/common/util/url_requester.h"
#include "platform/cefshim/testing/fake_engine.h"
#include "platform/cefshim/testing/fake_threads.h"
#include "tests/support/loopback_http_server.h"

namespace {

// The fake threads and the fake engine are members, so each test starts with no recorded requests.
// A test starts a request, takes the fake from engine_ and then plays the engine's part by calling
// the client.
class EngineRequestTest : public ::testing::Test {
 protected:
  cefshim::fakes::FakeThreads threads_;
  cefshim::fakes::FakeEngine engine_;

  // A failed EXPECT does not end the test, so an empty list gives null instead of calling back()
  // on it; callers assert on the result before they use it.
  CefRefPtr<cefshim::fakes::FakeURLRequest> OnlyRequest() {
    EXPECT_EQ(engine_.url_requests().size(), 1u);
    return engine_.url_requests().empty() ? nullptr : engine_.url_requests().back();
  }
};

TEST_F(EngineRequestTest, BlocksAreJoinedWithTheirNulBytes) {
  int calls = 0;
  int32_t error = -1;
  std::string body;
  CefRefPtr<CefHttpRequest> request =
      new CefHttpRequest(UrlRequestClient::Create([&](int32_t e, const std::string& b) {
        calls++;
        error = e;
        body = b;
      }));
  CefRequest::HeaderMap headers;
  headers.emplace("X-Test", "1");
  ASSERT_TRUE(request->Get("https://host.example/a?b=1", headers));
  request = nullptr;  // the engine keeps the client alive
  auto fake = OnlyRequest();
  ASSERT_TRUE(fake);
  CefRefPtr<CefURLRequestClient> client = fake->GetClient();
  client->OnDownloadData(fake.get(), "ab", 2);
  // The length is passed apart from the data, so the NUL counts as content. The pieces "ab", "\0c"
  // and the final "d" make the 5 bytes compared below.
  client->OnDownloadData(fake.get(), "\0c", 2);
  fake->Succeed(200, "d");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(body, std::string("ab\0cd", 5));
  CefRefPtr<CefRequest> sent = fake->GetRequest();
  EXPECT_EQ(sent->GetMethod().ToString(), "GET");
  EXPECT_EQ(sent->GetURL().ToString(), "https://host.example/a?b=1");
  EXPECT_EQ(sent->GetHeaderByName("X-Test").ToString(), "1");
  EXPECT_FALSE(sent->GetPostData());
}

TEST_F(EngineRequestTest, EmptyBodyErrorsAndMissingCompletion) {
  struct Case {
    cef_errorcode_t error;
    std::string body;
  } cases[] = {{ERR_NONE, ""}, {ERR_CONNECTION_REFUSED, "part"}};
  for (const Case& c : cases) {
    // The completion reports 0 or a negative code, so 1 and "unset" can remain only if it did not
    // run.
    int32_t error = 1;
    std::string body = "unset";
    CefRefPtr<CefHttpRequest> request = new CefHttpRequest(
        UrlRequestClient::Create([&](int32_t e, const std::string& b) { error = e, body = b; }));
    request->Get("https://h/", {});
    auto fake = engine_.url_requests().back();
    if (c.error == ERR_NONE) {
      fake->Succeed(204, "");
    } else {
      // The data received before a failure is not thrown away: the completion gets "part" together
      // with the connection error.
      fake->GetClient()->OnDownloadData(fake.get(), c.body.data(), c.body.size());
      fake->Fail(c.error);
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(body, c.body);
  }
  // Without a completion function the request completes silently.
  CefRefPtr<CefHttpRequest> silent = new CefHttpRequest(UrlRequestClient::Create(nullptr));
  EXPECT_TRUE(silent->Get("https://h/", {}));
  engine_.url_requests().back()->Succeed(200, "x");
}

// An answer is held whole in memory, up to the same limit as girder's: a body that would pass
// it cancels the request, which fails as too big without the body, whatever data was already
// on its way; a body at the limit is kept.
TEST_F(EngineRequestTest, BodyPastTheLimitCancelsTheRequestAndFailsAsTooBig) {
  const std::string piece(1024 * 1024, 'x');
  struct Case {
    size_t bytes;
    int32_t error;
  } cases[] = {
      {girder::kMaxResponseBytes, ERR_NONE},
      {girder::kMaxResponseBytes + 1, ERR_FILE_TOO_BIG},
  };
  for (const Case& c : cases) {
    int calls = 0;
    int32_t error = 1;
    std::string body = "unset";
    CefRefPtr<CefHttpRequest> request =
        new CefHttpRequest(UrlRequestClient::Create([&](int32_t e, const std::string& b) {
          calls++;
          error = e;
          body = b;
        }));
    ASSERT_TRUE(request->Get("https://h/big", {}));
    auto fake = engine_.url_requests().back();
    CefRefPtr<CefURLRequestClient> client = fake->GetClient();
    // The last piece is cut to what remains, so the total is exactly c.bytes and the two cases
    // differ by a single byte across the limit.
    for (size_t sent = 0; sent < c.bytes;) {
      const size_t n = std::min(piece.size(), c.bytes - sent);
      client->OnDownloadData(fake.get(), piece.data(), n);
      sent += n;
    }
    if (c.error != ERR_NONE)
      client->OnDownloadData(fake.get(), piece.data(), piece.size());  // already on its way
    // In the second case the request is already cancelled, so this late success must neither run
    // the completion again nor change the status from UR_CANCELED.
    fake->Succeed(200, "");
    EXPECT_EQ(calls, 1) << c.bytes;
    EXPECT_EQ(error, c.error) << c.bytes;
    EXPECT_EQ(fake->GetRequestStatus(), c.error == ERR_NONE ? UR_SUCCESS : UR_CANCELED);
    EXPECT_EQ(body.size(), c.error == ERR_NONE ? c.bytes : 0u) << c.bytes;
  }
}

TEST_F(EngineRequestTest, PostCarriesTheBytesAndTheProcessRequesterUsesTheEngine) {
  int32_t error = -1;
  // The explicit length of 9 covers the 7 bytes of JSON, a NUL and the "x"; the comparison at the
  // end shows that the NUL did not cut the upload short.
  util::GetUrlRequester()->Post("https://h/p", std::string("{\"a\":1}\0x", 9), {},
                                [&](int32_t e, const std::string&) { error = e; });
  EXPECT_TRUE(engine_.url_requests().empty());  // started from a task, never inside the call
  // Runs the queued task that creates the engine request, so the fake exists only after this line.
  threads_.RunUntilIdle();
  auto fake = OnlyRequest();
  ASSERT_TRUE(fake);
  fake->Succeed(200, "ok");
  EXPECT_EQ(error, 0);
  CefRefPtr<CefRequest> request = fake->GetRequest();
  EXPECT_EQ(request->GetMethod().ToString(), "POST");
  CefPostData::ElementVector elements;
  ASSERT_TRUE(request->GetPostData());
  request->GetPostData()->GetElements(elements);
  ASSERT_EQ(elements.size(), 1u);
  // The buffer is sized from the element before the bytes are copied into it, so a NUL in the
  // middle does not matter.
  std::string bytes(elements[0]->GetBytesCount(), '\0');
  elements[0]->GetBytes(bytes.size(), &bytes[0]);
  EXPECT_EQ(bytes, std::string("{\"a\":1}\0x", 9));
}

TEST(GirderRequestTest, ErrorsComeBackAsEngineCodes) {
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  // A 404 still counts as an answer: the case below expects error 0 and the full 3-byte body.
  server.SetReply("/ok", cloudtest::MakeReply(404, std::string("x\0y", 3)));
  // The URL is taken while the server runs and used after Stop, when nothing listens there and the
  // connection is refused.
  std::string refused_url = server.Url("/gone");
  auto requester = util::MakeGirderUrlRequester();
  struct Case {
    std::string url;
    int32_t error;
    std::string body;
  } cases[] = {
      {server.Url("/ok"), 0, std::string("x\0y", 3)},
      {"", ERR_INVALID_URL, ""},
  };
  for (const Case& c : cases) {
    // The completion runs on another thread. It stores the error and the body before it sets this
    // flag, so once the wait has seen true both can be read without a lock.
    std::atomic<bool> done{false};
    int32_t error = 1;
    std::string body;
    requester->Get(c.url, {{"X-A", "b"}}, [&](int32_t e, const std::string& b) {
      error = e;
      body = b;
      done = true;
    });
    ASSERT_TRUE(cloudtest::WaitFor([&] { return done.load(); }));
    EXPECT_EQ(error, c.error) << c.url;
    EXPECT_EQ(body, c.body);
  }
  // The empty URL fails without reaching the server, so the first recorded request is the one for
  // /ok.
  EXPECT_EQ(server.Requests().at(0).Header("X-A"), "b");
  server.Stop();
  std::atomic<bool> done{false};
  // Starts at 0, the success value, so the final check passes only if the completion stored the
  // refusal.
  int32_t error = 0;
  requester->Post(refused_url, "b", {}, [&](int32_t e, const std::string&) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(cloudtest::WaitFor([&] { return done.load(); }));
  EXPECT_EQ(error, ERR_CONNECTION_REFUSED);
}

}  // namespace
