/*
 * Checks the loopback server through a real HTTP client: one test follows a request from the wire
 * into the record and back as a reply, the other covers a connection dropped without an answer.
 */
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include "base/girder/http_client.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::Reply;

// The handler echoes the query, which shows that the target was split at "?". Looking up "x-t" for
// a header sent as "X-T" checks the case-insensitive match.
TEST(LoopbackHttpServerTest, RecordsRequestsAndServesScriptedReplies) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.port(), 0);
  server.SetHandler([](const testsupport::RecordedRequest& r) {
    Reply reply;
    reply.status = 201;
    reply.body = "echo:" + r.query;
    return reply;
  });
  girder::HttpClient client;
  std::string response;
  ASSERT_EQ(client.PostWithHeaders(server.Url("/p/q?x=1&y=2"), {{"X-T", "v"}}, "body", response),
            0);
  EXPECT_EQ(response, "echo:x=1&y=2");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/p/q");
  EXPECT_EQ(requests[0].Header("x-t"), "v");
  EXPECT_EQ(requests[0].body, "body");
  EXPECT_EQ(requests[0].connection, 1);
}

// The client must report failure, yet the request still counts, because the server records it
// before it closes.
TEST(LoopbackHttpServerTest, CloseReplyEndsConnectionWithoutAnswer) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  Reply close;
  close.close = true;
  server.SetDefaultReply(close);
  girder::HttpClient client;
  std::string response;
  EXPECT_NE(client.GetWithTimeouts(server.Url("/"), response, 5, 5), 0);
  EXPECT_TRUE(server.WaitForRequests(1, 1000));
}

}  // namespace
