/*
 * Runs a GET helper against a loopback server and checks three results of a call together: the
 * return code, the HTTP status and the body. The first test reuses one helper for two requests, so
 * text kept from the first answer would show in the second.
 */
#include "base/girder/http_get_helper.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/loopback_http_server.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::Reply;

TEST(HttpGetHelperTest, ReturnsStatusAndOnlyTheLatestBody) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  Reply first;
  first.body = "first";
  Reply second;
  second.status = 404;
  second.body = "second";
  server.SetReply("/a", first);
  server.SetReply("/b", second);

  HttpGetHelper helper;
  int32_t status = -1;
  std::string body;
  EXPECT_EQ(helper.Get(server.Url("/a"), &status, &body), 0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "first");
  // A 404 still returns 0: the return code tells how the transfer went, the status what the server
  // answered.
  EXPECT_EQ(helper.Get(server.Url("/b"), &status, &body), 0);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "second");
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "app_updater_2.0");
}

TEST(HttpGetHelperTest, SilentServerTimesOutWithStatusZero) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  Reply hang;
  hang.hang = true;
  server.SetDefaultReply(hang);
  HttpGetHelper helper;
  int32_t status = -1;
  // Not empty at the start, so the last check shows that a timed-out call clears it.
  std::string body = "old";
  EXPECT_EQ(helper.Get(server.Url("/slow"), &status, &body), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(body, "");
}

}  // namespace
