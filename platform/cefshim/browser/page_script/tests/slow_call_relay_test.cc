// The relay of a lesson-scheme page's slow call to its pagehost's push server: the call
// arrives there as a slow call of the page's origin and its answer comes back; a wrong
// origin, an unknown token or a malformed address gets no answer.
#include "browser/page_script/slow_call_relay.h"

#include <QUrl>
#include <asio.hpp>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "renderer/push_server.h"

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";
const char kOrigin[] = "coursehttp://127.0.0.1:8765";

class SlowCallRelayTest : public ::testing::Test {
 protected:
  // The server has to be started before its port is read, since SetSlowCallPort is what links the
  // token to that port for the relay. AddContext pairs context 7 with kOrigin, the one pair that
  // the cases below can match.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.SetToken(kToken);
    server_.AddContext(7, kOrigin);
    cefshim::SetSlowCallPort(kToken, server_.port());
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    cefshim::ClearSlowCallPort(kToken);
    // Dropping the work guard and stopping io_ lets run() return for the join. A std::thread
    // destroyed while still joinable would end the whole test program.
    work_.reset();
    io_.stop();
    thread_.join();
    server_.Stop();
  }

  // The relay's outcome: "ok:<answer>" or "failed".
  std::string Relay(const std::string& url,
                    const std::string& origin,
                    const std::string& token = kToken) {
    // Shared with the callback, which may still run after a timed-out Relay has returned and its
    // locals are gone.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = result->get_future();
    asio::post(io_, [this, url, origin, token, result] {
      cefshim::RelaySlowCall(io_, QUrl(QString::fromStdString(url)), origin, token,
                             [result](bool ok, const std::string& text) {
                               result->set_value(ok ? "ok:" + text : "failed");
                             });
    });
    // The timeout gives a third text, so a relay that never calls back shows up as a mismatch and
    // not as a hung test.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return "no answer";
    return answer.get();
  }

  std::string calls_;  // what reached the push server (its thread, read after answers)
  // Declared after calls_, so it is destroyed first and its handler cannot append to a string that
  // is gone.
  cefshim::PushServer server_{
      [](int32_t, const std::string&) {},
      [this](int32_t context, const std::string& call, cefshim::PushServer::Answer answer) {
        calls_ += std::to_string(context) + " " + call + ";";
        answer("{\"v\":\"" + std::to_string(call.size()) + "\"}");
      }};
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread thread_;
};

// The handler answers with the length of the call text it got. The encoded call has 47 characters
// and its decoded form 19, so an answer of "19" shows that the text was percent-decoded on the
// way.
TEST_F(SlowCallRelayTest, CallsReachThePushServerAsTheirPagesSlowCalls) {
  const std::string base = std::string(kOrigin) + "/.cefshim-slow/";
  const std::string call =
      "%7B%22f%22%3A3%2C%22a%22%3A%5B%22x%20y%22%5D%7D";  // {"f":3,"a":["x y"]}
  struct Case {
    const char* what;
    std::string url;
    std::string origin;
    std::string expected;
    std::string token;
  } cases[] = {
      {"the page's own call", base + "7?c=" + call, kOrigin, "ok:{\"v\":\"19\"}", kToken},
      {"another origin", base + "7?c=" + call, "coursehttp://127.0.0.1:9", "failed", kToken},
      {"another context", base + "8?c=" + call, kOrigin, "failed", kToken},
      {"an unknown token", base + "7?c=" + call, kOrigin, "failed", "00ff"},
      {"no token", base + "7?c=" + call, kOrigin, "failed", ""},
      {"a token in the URL only", base + "7?t=" + std::string(kToken) + "&c=" + call, kOrigin,
       "failed", ""},
      {"no call", base + "7", kOrigin, "failed", kToken},
      {"no context id", base + "x?c=" + call, kOrigin, "failed", kToken},
      {"an origin that would add a header", base + "7?c=" + call,
       std::string(kOrigin) + "\r\nX-Evil: 1", "failed", kToken},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Relay(c.url, c.origin, c.token), c.expected) << c.what;
  // A single entry after nine cases shows that the eight refused ones never got as far as the
  // handler.
  EXPECT_EQ(calls_, "7 {\"f\":3,\"a\":[\"x y\"]};");
  EXPECT_EQ(server_.slow_calls(), 1u);
}

// The marker counts only as the first path segment: one folder down, it is part of an ordinary
// address.
TEST_F(SlowCallRelayTest, OnlyItsPathIsARelayedCall) {
  EXPECT_TRUE(cefshim::IsSlowCallRelayUrl(QUrl("coursehttp://h:1/.cefshim-slow/3?t=a&c=b")));
  EXPECT_FALSE(cefshim::IsSlowCallRelayUrl(QUrl("coursehttp://h:1/lesson/.cefshim-slow/3")));
  EXPECT_FALSE(cefshim::IsSlowCallRelayUrl(QUrl("coursehttp://h:1/index.html")));
}

}  // namespace
