/*
 * Runs the HTTP client against a server on the loopback interface and compares both ends: the
 * result code and text the caller gets, and the requests and connections the server counted.
 * Replies are set per path before the call; a path without one is answered with "ok". The later
 * tests cover the abort switch and the TLS exemption, which are set through free functions and not
 * on a client, so a test that changes them puts them back before it ends.
 */
#include "base/girder/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::Reply;

// The framework builds a new fixture for each test, so the server's request and connection counts
// start at zero. A server that does not start fails the test before its body runs.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  LoopbackHttpServer server_;
  girder::HttpClient client_;
};

TEST_F(HttpClientTest, UrlEncodeKeepsUnreservedAndEscapesTheRest) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"abcXYZ019", "abcXYZ019"},   {"-._~", "-._~"},       {"a b", "a%20b"},
      {"a&b=c/d", "a%26b%3Dc%2Fd"}, {"\xc3\xa9", "%C3%A9"}, {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(client_.UrlEncode(c.in), c.out) << c.in;
}

TEST_F(HttpClientTest, GetSendsHeadersInMapOrderAndEmptyValuesAsNameColon) {
  std::string response;
  // Written out of order on purpose: the map sorts by name, so X-Alpha must arrive first. The
  // empty value matters because libcurl takes a plain "Name:" line as a request to leave that
  // header out.
  girder::HeaderMap headers = {{"X-Empty", ""}, {"X-Beta", "2"}, {"X-Alpha", "1"}};
  ASSERT_EQ(client_.Get(server_.Url("/h"), headers, response, 5), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0].headers;
  // Only the X- names are compared, as libcurl adds headers of its own.
  std::vector<std::string> ours;
  for (const auto& [name, value] : sent)
    if (name.rfind("X-", 0) == 0)
      ours.push_back(name + "=" + value);
  EXPECT_EQ(ours, (std::vector<std::string>{"X-Alpha=1", "X-Beta=2", "X-Empty="}));
  EXPECT_TRUE(requests[0].HasHeader("X-Empty"));
  EXPECT_EQ(response, "ok");
}

TEST_F(HttpClientTest, EmptyHeaderMapSendsNoExtraHeaders) {
  std::string response;
  ASSERT_EQ(client_.Get(server_.Url("/plain"), {}, response, 5), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Host and Accept come from libcurl itself; any other name would have been added by the client.
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_TRUE(name == "Host" || name == "Accept") << name;
  }
}

TEST_F(HttpClientTest, PostJsonCutsBodyAtNulWhilePostWithHeadersSendsEveryByte) {
  // The length is given because the constructor would otherwise stop at the NUL: 7 bytes of JSON,
  // the NUL and 4 bytes of tail make 12.
  const std::string body("{\"a\":1}\0tail", 12);
  std::string response;
  // PostJson releases the new handle, so the test must not clean it up.
  ASSERT_EQ(client_.PostJson(server_.Url("/json"), body, response, curl_easy_init()), 0);
  std::string response2;
  ASSERT_EQ(client_.PostWithHeaders(server_.Url("/bin"), {{"Content-Type", "application/x"}}, body,
                                    response2),
            0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body, body);
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x");
}

TEST_F(HttpClientTest, PostJsonWithoutHandleFailsInit) {
  std::string response;
  EXPECT_EQ(client_.PostJson(server_.Url("/json"), "{}", response, nullptr), CURLE_FAILED_INIT);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpClientTest, ServerErrorIsTransferSuccessWithErrorBody) {
  Reply failure;
  failure.status = 500;
  failure.body = "broken";
  server_.SetReply("/fail", failure);
  // The text starts non-empty to show that the client leaves clearing to its caller.
  std::string response = "kept:";
  EXPECT_EQ(client_.GetWithTimeouts(server_.Url("/fail"), response, 5, 5), 0);
  EXPECT_EQ(response, "kept:broken");  // appended, not cleared
}

TEST_F(HttpClientTest, SilentServerGivesTimeoutCode) {
  Reply hang;
  hang.hang = true;
  server_.SetReply("/slow", hang);
  std::string response;
  EXPECT_EQ(client_.Get(server_.Url("/slow"), {}, response, 1), CURLE_OPERATION_TIMEDOUT);
}

// A body that stalls after its first piece ends at the caller's time-out, one cut short
// fails at once; neither passes for a completed transfer.
TEST_F(HttpClientTest, StalledOrCutBodyFailsTheTransfer) {
  Reply stalled;
  // Two pieces are promised in both cases. The stalled reply holds the second back far beyond the
  // 1 s time-out; the cut one closes after the first, which libcurl notices because fewer bytes
  // came than were announced.
  stalled.generated_size = 2 * Reply::kPieceBytes;
  stalled.piece_delay_ms = 3600 * 1000;  // nothing after the first piece until the server stops
  server_.SetReply("/stalled", stalled);
  Reply cut;
  cut.generated_size = 2 * Reply::kPieceBytes;
  cut.cut_after = Reply::kPieceBytes;
  server_.SetReply("/cut", cut);
  struct Case {
    const char* path;
    int32_t result;
  } cases[] = {{"/stalled", CURLE_OPERATION_TIMEDOUT}, {"/cut", CURLE_PARTIAL_FILE}};
  for (const Case& c : cases) {
    std::string response;
    EXPECT_EQ(client_.Get(server_.Url(c.path), {}, response, 1), c.result) << c.path;
  }
}

TEST_F(HttpClientTest, ChunkedReplyIsReassembled) {
  Reply chunked;
  chunked.chunked = true;
  chunked.body = "first half|second half";
  server_.SetReply("/chunked", chunked);
  std::string response;
  EXPECT_EQ(client_.GetWithTimeouts(server_.Url("/chunked"), response, 5, 5), 0);
  EXPECT_EQ(response, "first half|second half");
}

TEST_F(HttpClientTest, KeepAliveReusesOneConnection) {
  for (int i = 0; i < 3; ++i) {
    std::string response;
    // The query changes with each call, so reuse cannot depend on an identical URL.
    ASSERT_EQ(client_.GetKeepAlive(server_.Url("/ka?i=" + std::to_string(i)), {}, response, 5), 0);
    EXPECT_EQ(response, "ok");
  }
  EXPECT_EQ(server_.RequestCount(), 3u);
  EXPECT_EQ(server_.ConnectionCount(), 1);
  // The plain GET opens a connection of its own every time.
  std::string response;
  // Only the connection count matters here, so the result is not checked.
  client_.Get(server_.Url("/other"), {}, response, 5);
  EXPECT_EQ(server_.ConnectionCount(), 2);
}

TEST_F(HttpClientTest, RefusedConnectionReportsCurlCode) {
  // Starting and stopping a server yields a loopback URL whose port has just lost its listener.
  LoopbackHttpServer gone;
  ASSERT_TRUE(gone.Start());
  std::string url = gone.Url("/x");
  gone.Stop();
  std::string response;
  EXPECT_EQ(client_.GetWithTimeouts(url, response, 2, 2), CURLE_COULDNT_CONNECT);
}

// An answer is held in memory whole: one larger than any the services give (announced or
// streamed without a length) fails the transfer once it passes the limit; one at the limit
// is kept.
TEST_F(HttpClientTest, AnswerPastTheLimitFailsTheTransfer) {
  struct Case {
    const char* path;
    uint64_t size;
    bool chunked;
    int32_t result;
  } cases[] = {
      {"/at-limit", girder::kMaxResponseBytes, false, CURLE_OK},
      {"/announced", girder::kMaxResponseBytes + Reply::kPieceBytes, false, CURLE_WRITE_ERROR},
      {"/streamed", girder::kMaxResponseBytes + Reply::kPieceBytes, true, CURLE_WRITE_ERROR},
  };
  for (const Case& c : cases) {
    Reply reply;
    reply.generated_size = c.size;
    reply.chunked = c.chunked;
    server_.SetReply(c.path, reply);
    std::string response;
    // The long time-out leaves the size, not the clock, to decide the result for bodies of 32 MiB
    // and more.
    EXPECT_EQ(client_.Get(server_.Url(c.path), {}, response, 600), c.result) << c.path;
    // Holds for the failed transfers too: the piece that would pass the limit is not appended.
    EXPECT_LE(response.size(), girder::kMaxResponseBytes) << c.path;
  }
}

TEST(WriteToStringTest, RejectsMissingTargetOrData) {
  std::string target;
  char data[] = "abc";
  EXPECT_EQ(girder::WriteToString(data, 1, 3, &target), 3u);
  EXPECT_EQ(target, "abc");
  // libcurl takes any return value other than the byte count, 3 here, as a failed write, so -1
  // ends the transfer.
  EXPECT_EQ(girder::WriteToString(data, 1, 3, nullptr), static_cast<size_t>(-1));
  EXPECT_EQ(girder::WriteToString(nullptr, 1, 3, &target), static_cast<size_t>(-1));
}

}  // namespace

namespace {

TEST_F(HttpClientTest, AbortEndsATransferToASilentServerAtOnce) {
  Reply silent;
  silent.hang = true;
  server_.SetReply("/silent", silent);
  girder::HttpClient client;
  // Written by the transfer thread and read only after join, so it needs no lock. The start value
  // -1 is no success either.
  int32_t code = -1;
  std::thread transfer([&] {
    std::string response;
    code = client.Get(server_.Url("/silent"), {}, response, 10);
  });
  // The request must have reached the server first; otherwise the abort could come before the
  // transfer began, and ending a running one would not be tested.
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto before = std::chrono::steady_clock::now();
  girder::AbortTransfers();
  transfer.join();
  // Waiting for the transfer would take its 10 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_NE(code, 0);
  // While aborted nothing new starts; once allowed again transfers run.
  std::string response;
  EXPECT_NE(client.Get(server_.Url("/ok"), {}, response, 10), 0);
  // Without this, transfers in tests that run later in the process would be refused as well.
  girder::AllowTransfers();
  EXPECT_EQ(client.Get(server_.Url("/ok"), {}, response, 10), 0);
}

TEST_F(HttpClientTest, PostStreamedSendsThePartsInOrderAndRefusesAMissingFile) {
  testsupport::TempDir dir;
  std::string content(200000, '\0');
  // 31 is odd, so the values run through all 256 bytes before they repeat. The file thus contains
  // NULs and line ends, which a text-mode read or a C string would damage.
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 31);
  const std::string file = dir.WriteFile("part.bin", content);
  girder::HttpClient client;
  std::string response;
  EXPECT_EQ(client.PostStreamed(server_.Url("/p"), {}, {{"head|", ""}, {"", file}, {"|tail", ""}},
                                response),
            0);
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].body, "head|" + content + "|tail");
  EXPECT_EQ(client.PostStreamed(server_.Url("/p"), {}, {{"", dir.Path("missing")}}, response),
            CURLE_READ_ERROR);
  // The count is still 1, so the missing file was found before a request went out.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// Covers the host comparison alone. UrlHost drops user, port and brackets and lowers the case; a
// text that is no URL gives an empty host. The match is on the whole name, so neither a longer
// name nor a subdomain of the configured host is exempt.
TEST(TlsPolicyTest, OnlyTheOneConfiguredHostIsExempt) {
  struct Case {
    const char* url;
    const char* host;
  } hosts[] = {
      {"https://Collector.Example:8443/x?y", "collector.example"},
      {"https://user@127.0.0.1/", "127.0.0.1"},
      {"https://[::1]:9/", "::1"},
      {"not a url", ""},
  };
  for (const Case& c : hosts)
    EXPECT_EQ(girder::UrlHost(c.url), c.host) << c.url;

  girder::SetTlsInsecureHost("Test.Example");
  EXPECT_EQ(girder::TlsInsecureHost(), "test.example");
  EXPECT_TRUE(girder::IsTlsInsecureHost("TEST.example"));
  EXPECT_FALSE(girder::IsTlsInsecureHost("test.example.org"));
  EXPECT_FALSE(girder::IsTlsInsecureHost("sub.test.example"));
  EXPECT_FALSE(girder::IsTlsInsecureHost(""));
  girder::SetTlsInsecureHost("");
  EXPECT_FALSE(girder::IsTlsInsecureHost("test.example"));
  // An empty host must not equal the empty setting, or clearing the setting would exempt URLs
  // without a host.
  EXPECT_FALSE(girder::IsTlsInsecureHost(""));
}

TEST(TlsPolicyTest, UrlsMatchByParsedHostAndTheSettingsPort) {
  struct Case {
    const char* setting;
    const char* url;
    bool exempt;
  } cases[] = {
      {"127.0.0.1", "https://127.0.0.1:8765/", true},
      {"127.0.0.1", "https://127.0.0.1/x", true},
      {"127.0.0.1", "https://user@127.0.0.1:9/", true},
      {"127.0.0.1", "https://127.0.0.1.evil.example/", false},
      {"127.0.0.1", "https://127.0.0.1@evil.example/", false},
      {"127.0.0.1:8765", "https://127.0.0.1:8765/", true},
      {"127.0.0.1:8765", "https://127.0.0.1:8766/", false},
      {"127.0.0.1:8765", "https://127.0.0.1/", false},
      {"Test.Example:443", "https://test.example/", true},
      {"[::1]:8443", "https://[::1]:8443/", true},
      {"[::1]:8443", "https://[::1]/", false},
      {"::1", "https://[::1]:5/", true},
      {"127.0.0.1:0", "https://127.0.0.1/", false},
      {"127.0.0.1:x", "https://127.0.0.1/", false},
      {"", "https://127.0.0.1/", false},
      {"127.0.0.1", "not a url", false},
  };
  for (const Case& c : cases) {
    girder::SetTlsInsecureHost(c.setting);
    EXPECT_EQ(girder::IsTlsInsecureUrl(c.url), c.exempt) << c.setting << " " << c.url;
  }
  girder::SetTlsInsecureHost("127.0.0.1:8765");
  // The host check ignores the setting's port; only the URL check compares it.
  EXPECT_TRUE(girder::IsTlsInsecureHost("127.0.0.1"));
  // Cleared so that tests running later start with no exempt host.
  girder::SetTlsInsecureHost("");
}

}  // namespace
