// AIWrapperProcess: the requests it sends and on which road (the browser's relay, recorded
// by the fake page; pagehost's own channel, read by a bare channel peer standing in for the
// extension program), and the effect-initialised flag as answers arrive on either road.
#include "pagehost/ai/ai_wrapper_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/ipc/tests/end_extension_program.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_wrapper_base.h"
#include "pagehost/ipc/browser_call_relay.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/ipc/data_dispatch_render.h"
#include "pagehost/tests/fake_page_values.h"
#include "tests/support/raw_channel_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// The flag under test is a static member of AIWrapperProcess, shared by every test in the process.
// The fixture clears it on both sides of a test, so a test that leaves it true cannot change the
// outcome of the next one. The renderer thread is declared before the page and the wrapper, so it
// is built first and destroyed last.
class AIWrapperProcessTest : public testing::Test {
 protected:
  AIWrapperProcessTest() {
    SCReporter::SetSuppressed(true);
    AIWrapperProcess::set_effect_inited(false);
    // Paired with the Exit in the destructor, so the page's context stays entered for the whole
    // test body.
    page_.context()->Enter();
  }
  ~AIWrapperProcessTest() override {
    page_.context()->Exit();
    AIWrapperProcess::set_effect_inited(false);
  }
  // The relayed requests so far: [id, module, method, arguments] each.
  std::vector<std::vector<std::string>> Relayed() {
    // Builds the whole list again from the page's outbox on each call. A test that wants only its
    // own request must take the last entry or compare sizes.
    std::vector<std::vector<std::string>> out;
    for (const auto& sent : page_.outbox().messages()) {
      CefRefPtr<CefListValue> list = sent.message->GetArgumentList();
      // The id travels as an integer but is kept here as text, so that one row holds a single
      // type. RelayReply turns it back with stoi.
      out.push_back({std::to_string(list->GetInt(0)), list->GetString(1).ToString(),
                     list->GetString(2).ToString(), list->GetString(3).ToString()});
    }
    return out;
  }
  // Plays the browser's answer to one relayed request: the id in slot 0, zero in slot 1 and the
  // answer text in slot 2. It calls the relay directly, so a test can check the flag as soon as
  // this returns.
  void RelayReply(const std::string& id, const std::string& text) {
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("msg_extension_call_method");
    reply->GetArgumentList()->SetInt(0, std::stoi(id));
    reply->GetArgumentList()->SetInt(1, 0);
    reply->GetArgumentList()->SetString(2, text);
    BrowserCallRelay::GetInstance()->OnCallMethodReply(page_.browser(), reply);
  }

  ScopedRendererThread thread_;
  FakeRendererPage page_;
  AIWrapperProcess wrapper_;
};

TEST_F(AIWrapperProcessTest, RequestsThroughTheRelay) {
  HandResult record{};
  // A marker value: if detection wrote to the record, the 7 would be gone at the check below.
  record.hand_count = 7;
  EXPECT_EQ(wrapper_.orrery_hand_init("/p/hand_model/"), 0);
  EXPECT_EQ(wrapper_.orrery_effect_setIntensity(2, 0.5f), 0);
  EXPECT_EQ(wrapper_.orrery_effect_enable(true), 0);
  wrapper_.orrery_hand_destroy();
  EXPECT_EQ(wrapper_.orrery_hand_detect(0, 2, 2, nullptr, &record), 0);
  EXPECT_EQ(wrapper_.orrery_effect_process(0, 2, 2, nullptr, nullptr), 0);
  // Returns true although no answer has been delivered, so the result does not come from a reply.
  EXPECT_TRUE(wrapper_.orrery_effect_is_enable());
  EXPECT_EQ(record.hand_count, 7);  // untouched
  const auto sent = Relayed();
  ASSERT_EQ(sent.size(), 5u);  // detect and process send nothing
  // Rows stand in call order, since row i is compared with sent[i]. A null key means the request
  // has no arguments and its text must be exactly "{}".
  const struct {
    const char* method;
    const char* key;
    Json::Value value;
  } expected[] = {{"orrery_hand_init", "modelDir", "/p/hand_model/"},
                  {"orrery_effect_setIntensity", "intensityType", 2u},
                  {"orrery_effect_enable", "enable", true},
                  {"orrery_hand_destroy", nullptr, Json::Value()},
                  {"orrery_effect_is_enable", nullptr, Json::Value()}};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(expected[i].method);
    EXPECT_EQ(sent[i][1], "AI");
    EXPECT_EQ(sent[i][2], expected[i].method);
    if (!expected[i].key) {
      EXPECT_EQ(sent[i][3], "{}");
      continue;
    }
    Json::Value args;
    ASSERT_TRUE(Json::Reader().parse(sent[i][3], args));
    // Compares the printed text because the parser may hold 2 as a signed number while the table
    // holds 2u. Both print as 2, but as Json values of different types they would not be equal.
    EXPECT_EQ(args[expected[i].key].toStyledString(), expected[i].value.toStyledString());
  }
  // Row 1 is the setIntensity call, the one request here with a second argument. Its 0.5f is exact
  // in binary, so widening it to double changes nothing.
  Json::Value intensity;
  Json::Reader().parse(sent[1][3], intensity);
  EXPECT_TRUE(intensity["intensityType"].isUInt());
  EXPECT_DOUBLE_EQ(intensity["fIntensity"].asDouble(), 0.5);
  // Nothing waits for these answers.
  EXPECT_EQ(BrowserCallRelay::GetInstance()->PendingCallbacks(), 0u);
}

// An answer can only take the flag down here. A true answer does not raise a flag that is down,
// and a proper false leaves a raised one alone. An array, a number in place of the boolean, or
// text that is not JSON clears it.
TEST_F(AIWrapperProcessTest, TheEffectFlagFollowsInitDestroyAndMalformedAnswers) {
  const struct {
    bool init_before;  // orrery_effect_init first
    const char* reply;
    bool after;
  } cases[] = {
      {false, R"({"ret": true})", false}, {true, R"({"ret": false})", true}, {true, "[]", false},
      {true, R"({"ret": 1})", false},     {true, "not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    AIWrapperProcess::set_effect_inited(false);
    if (c.init_before)
      wrapper_.orrery_effect_init("/w", "/m");
    // The call returns the flag as it stands before the answer; the reply delivered below changes
    // only what later calls see.
    EXPECT_EQ(wrapper_.orrery_effect_is_inited(), c.init_before);
    // The outbox still holds the requests of earlier cases, so the newest entry is the one to
    // answer.
    const std::vector<std::string> request = Relayed().back();
    EXPECT_EQ(request[2], "orrery_effect_is_inited");
    RelayReply(request[0], c.reply);
    EXPECT_EQ(AIWrapperProcess::effect_inited(), c.after);
  }
  // Both changes happen in the calls themselves, with no reply delivered in between.
  wrapper_.orrery_effect_init("/w", "/m");
  wrapper_.orrery_effect_destroy();
  EXPECT_FALSE(AIWrapperProcess::effect_inited());
}

TEST(AIWrapperBaseTest, EachInstanceIsNewAndOfTheModesKind) {
  SCReporter::SetSuppressed(true);
  // The factory hands out a raw pointer that the caller owns. Holding a and b at the same time
  // makes the address comparison meaningful.
  std::unique_ptr<AIWrapperBase> a(AIWrapperBase::instance(true));
  std::unique_ptr<AIWrapperBase> b(AIWrapperBase::instance(true));
  std::unique_ptr<AIWrapperBase> c(AIWrapperBase::instance(false));
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->IsForwarding());
  EXPECT_FALSE(c->IsForwarding());
}

// Pagehost's own channel: requests go there while it is up, the answers come back through
// the dispatcher.
TEST_F(AIWrapperProcessTest, RequestsTakeTheOwnChannelWhileItIsUp) {
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  // The program is a script that only sleeps, so it says nothing on the channel; the peer opened
  // below speaks in its place.
  const std::string path = program.WriteFile(
      "extension", "#!/bin/sh\nwhile :; do sleep 1 </dev/null >/dev/null 2>&1; done\n");
  chmod(path.c_str(), 0755);
  env.Set("PLAT_PROGRAM_DIR", program.path());
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  ASSERT_TRUE(handler->Init());
  handler->SetExtensionEnabled(true);
  std::unique_ptr<testsupport::RawChannelPeer> peer =
      testsupport::RawChannelPeer::Open(handler->channel_name());
  ASSERT_TRUE(peer);
  // The length 4 takes in the literal's closing zero byte, which is part of the frame. The "heart"
  // frame below is compared with 6 bytes for the same reason.
  peer->WriteServerFrame(std::string("ack", 4));
  // Polls up to 200 times at 20 ms, about four seconds, until the handler has taken in the ack.
  // The requests must come after that, as they are expected on the channel and not on the relay.
  for (int i = 0; i < 200 && !(handler->channel() && handler->channel()->acked()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // Counted before the two requests; the same count afterwards shows that neither took the relay.
  const size_t relayed = Relayed().size();
  AIWrapperProcess::set_effect_inited(true);
  wrapper_.orrery_hand_init("/m/");
  EXPECT_TRUE(wrapper_.orrery_effect_is_inited());
  std::vector<Json::Value> requests;
  // Heartbeat frames can arrive between the requests, so they are skipped and only the other
  // frames are counted.
  while (requests.size() < 2) {
    auto frame = peer->ReadClientFrame(4000);
    ASSERT_TRUE(frame);
    if (*frame == std::string("heart", 6))
      continue;
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(*frame, root));
    requests.push_back(root);
  }
  EXPECT_EQ(Relayed().size(), relayed);
  EXPECT_EQ(requests[0]["param"]["extension_id"].asString(), "AI");
  EXPECT_EQ(requests[0]["param"]["method"].asString(), "orrery_hand_init");
  EXPECT_EQ(requests[0]["param"]["args"]["modelDir"].asString(), "/m/");
  // Id 0 marks a request whose answer nobody waits for. The is_inited request carries a positive
  // id, which the reply below quotes to find its way back.
  EXPECT_EQ(requests[0]["callback_info"]["callback_id"].asInt(), 0);
  EXPECT_EQ(requests[1]["param"]["method"].asString(), "orrery_effect_is_inited");
  const int id = requests[1]["callback_info"]["callback_id"].asInt();
  EXPECT_GT(id, 0);
  // The empty array in msg is the same malformed answer as "[]" in the relay test, so the flag set
  // to true above must drop.
  ipc::DataDispatchRender::GetInstance()->OnReply(
      R"({"function":"OnMethodSucceed","msg":[],"callback_info":{"callback_id":)" +
      std::to_string(id) + R"(,"message_name":"orrery_effect_is_inited","browser_id":1}})");
  EXPECT_FALSE(AIWrapperProcess::effect_inited());

  // The handler is left idle before the program folder and its variable go: its threads
  // read the variable, which is not safe while this thread changes it.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ipc_test::EndExtensionProgram(handler);
}

}  // namespace
