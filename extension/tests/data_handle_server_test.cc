/*
 * Feeds JSON request texts straight into a DataHandleServer and checks both ends: what a fake
 * extension registered as "vela" was called with, and which frames a raw channel peer reads back.
 * The fake extension is one object shared by the tests, while the handler, peer and channel server
 * are made anew for each test. A request must be handled before its reply is read, since replies
 * are read in the order they were sent. Besides checking requests and wording replies, the tests
 * cover the table of open calls: entries leave it by answer, repeated id, count or age, and an
 * answer to a forgotten call must produce no frame.
 */
#include "extension/sdk/data_handle_server.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "extension/ipc/context.h"
#include "extension/sdk/extension_manager_impl.h"
#include "tests/support/raw_channel_peer.h"

namespace ipc {
namespace {

// Both lengths are the numbers passed to CallMethod, not the sizes of the texts, so a test can see
// that a request's own figures are passed through.
struct Call {
  std::string method;
  int method_length;
  std::string args;
  int args_length;
};

// A "vela" extension that records its calls and answers as the method name says.
class RecordingExtension : public sdk::extension::IExtension {
 public:
  int SetHost(sdk::extension::IExtensionManager*,
              sdk::extension::IExtensionEventNotify* n) override {
    notify = n;
    return 0;
  }
  int Uninitialize() override { return 0; }
  int CallMethod(const char* method,
                 int method_length,
                 const char* args,
                 int args_length,
                 sdk::extension::IExtensionMethodCallback* callback) override {
    // Recorded before the name is looked at, so calls that then throw are counted too. The texts
    // are copied because the pointers belong to the caller; copying relies on their being
    // NUL-terminated.
    calls.push_back(Call{method, method_length, args, args_length});
    std::string name = method;
    if (name == "object")
      callback->OnMethodSucceed("{\"ret\":1}", 9);
    else if (name == "text")
      callback->OnMethodSucceed("plain text", 10);
    else if (name == "empty")
      callback->OnMethodSucceed("", 0);
    else if (name == "error")
      callback->OnMethodError(2, "bad", 3);
    else if (name == "throw")
      throw std::runtime_error("broken");
    else if (name == "throwint")
      throw 5;
    else if (name == "hold")
      held.push_back(callback);  // answered later by the test
    // Names outside the chain, such as "m" and "silent", get here without touching the callback,
    // which makes them unanswered calls.
    return 0;
  }
  std::vector<Call> calls;
  // Filled by "hold" in call order, so an index matches the order of the requests. Each pointer
  // may be used until its one answer is given.
  std::vector<sdk::extension::IExtensionMethodCallback*> held;
  sdk::extension::IExtensionEventNotify* notify = nullptr;
};

// Created on first use and not deleted, so pointers to it stay good across tests; its records also
// carry over, which is why SetUp clears them.
RecordingExtension* Extension() {
  static RecordingExtension* extension = new RecordingExtension();
  return extension;
}
sdk::extension::IExtension* CreateRecording() {
  return Extension();
}

// function, method_len, args and callback_id are pasted in as raw JSON, so a caller can choose
// their type: 5 is a number, "\"5\"" a text. extension_id and method are quoted here and must need
// no escaping. args_len is fixed at 3 whatever args holds.
std::string Request(const std::string& function,
                    const std::string& extension_id,
                    const std::string& method,
                    const std::string& method_len,
                    const std::string& args,
                    const std::string& callback_id = "11") {
  return "{\"function\":" + function + ",\"param\":{\"extension_id\":\"" + extension_id +
         "\",\"method\":\"" + method + "\",\"method_len\":" + method_len + ",\"args\":" + args +
         ",\"args_len\":3},\"callback_info\":{\"callback_id\":" + callback_id +
         ",\"message_name\":\"msg_reply\",\"browser_id\":5}}";
}

class DataHandleServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_extension::ExtensionManagerImpl::SetExtensionCreator("vela", &CreateRecording);
  }
  void SetUp() override {
    Extension()->calls.clear();
    Extension()->held.clear();
    peer_ = testsupport::RawChannelPeer::Create();
    server_ = std::make_shared<ChannelServer>(peer_->name(), Context::GetInstance());
    ASSERT_TRUE(server_->Init());
    // Length 4 takes in the terminating NUL of "ack". Reading this frame here also keeps it from
    // being taken for a test's first reply.
    ASSERT_EQ(peer_->ReadServerFrame(2000), std::string("ack", 4));
    Context::GetInstance()->SetChannelServer(server_);
  }
  void TearDown() override {
    server_.reset();
    // The context outlives the test, so the server is withdrawn before the next SetUp installs
    // another.
    Context::GetInstance()->SetChannelServer(nullptr);
  }
  void Handle(const std::string& request) {
    handler_.HandleData(request.data(), int(request.size()));
  }
  // The next reply frame's JSON.
  Json::Value NextReply() {
    // What is read starts with two 32-bit integers, the kind (4 for a reply) and the length of the
    // JSON, which begins at byte 8. A timeout or another kind gives a null value, on which the
    // caller's comparisons fail; other frames are not skipped.
    std::optional<std::string> rest = peer_->ReadServerFrame(2000);
    EXPECT_TRUE(rest);
    Json::Value reply;
    if (!rest || rest->size() < 8 || testsupport::BytesInt32(*rest, 0) != 4)
      return reply;
    EXPECT_EQ(size_t(testsupport::BytesInt32(*rest, 4)), rest->size() - 8);
    Json::Reader().parse(rest->substr(8), reply);
    return reply;
  }

  DataHandleServer handler_;
  std::unique_ptr<testsupport::RawChannelPeer> peer_;
  std::shared_ptr<ChannelServer> server_;
};

TEST_F(DataHandleServerTest, ChecksRequestsAsTheTableSays) {
  struct Case {
    const char* what;
    std::string request;
    bool reaches_extension;
    std::string args_text;
  };
  const Case cases[] = {
      {"integer length", Request("\"CallMethod\"", "vela", "m", "5", "\"a\""), true, "\"a\"\n"},
      {"whole-valued number", Request("\"CallMethod\"", "vela", "m", "5.0", "\"a\""), true,
       "\"a\"\n"},
      {"object argument", Request("\"CallMethod\"", "vela", "m", "1", "{\"k\":1}"), true,
       "{\n\t\"k\" : 1\n}\n"},
      {"fraction", Request("\"CallMethod\"", "vela", "m", "5.5", "\"a\""), false, ""},
      {"length as text", Request("\"CallMethod\"", "vela", "m", "\"5\"", "\"a\""), false, ""},
      {"numeric function", Request("1", "vela", "m", "1", "\"a\""), false, ""},
      {"object function", Request("{}", "vela", "m", "1", "\"a\""), false, ""},
      {"other function", Request("\"Call\"", "vela", "m", "1", "\"a\""), false, ""},
      {"null args", Request("\"CallMethod\"", "vela", "m", "1", "null"), false, ""},
      {"text callback id", Request("\"CallMethod\"", "vela", "m", "1", "1", "\"11\""), false, ""},
      {"not JSON", "{\"function\":", false, ""},
      {"not an object", "[1,2]", false, ""},
  };
  for (const Case& c : cases) {
    // Cleared per row so that the count below is 0 or 1 for this request alone.
    Extension()->calls.clear();
    Handle(c.request);
    ASSERT_EQ(Extension()->calls.size(), c.reaches_extension ? 1u : 0u) << c.what;
    if (c.reaches_extension) {
      EXPECT_EQ(Extension()->calls[0].method, "m") << c.what;
      EXPECT_EQ(Extension()->calls[0].args, c.args_text) << c.what;
      // The request's args_len comes through unchanged: the text "a" with its quotes and newline
      // is 4 characters long, yet 3 is expected.
      EXPECT_EQ(Extension()->calls[0].args_length, 3) << c.what;
    }
  }
}

TEST_F(DataHandleServerTest, RepliesCarryTheMessageAsJsonOrText) {
  struct Case {
    const char* method;
    const char* function;
    Json::Value msg;
  };
  // Message text that parses as an object arrives as an object, not as a quoted string; "plain
  // text" does not parse and arrives as a string.
  Json::Value object(Json::objectValue);
  object["ret"] = 1;
  const Case cases[] = {
      {"object", "OnMethodSucceed", object},
      {"text", "OnMethodSucceed", Json::Value("plain text")},
      {"empty", "OnMethodSucceed", Json::Value("")},
      {"error", "OnMethodError", Json::Value("bad")},
      // A method that throws is answered as failed and the process goes on serving.
      {"throw", "OnMethodError", Json::Value("")},
      {"throwint", "OnMethodError", Json::Value("")},
  };
  for (const Case& c : cases) {
    Handle(Request("\"CallMethod\"", "vela", c.method, "1", "\"a\"", "21"));
    Json::Value reply = NextReply();
    EXPECT_EQ(reply["function"].asString(), c.function) << c.method;
    EXPECT_EQ(reply["msg"], c.msg) << c.method;
    EXPECT_EQ(reply["callback_info"]["callback_id"].asInt(), 21) << c.method;
    EXPECT_EQ(reply["callback_info"]["message_name"].asString(), "msg_reply") << c.method;
    EXPECT_EQ(reply["callback_info"]["browser_id"].asInt(), 5) << c.method;
    EXPECT_EQ(reply.isMember("error"), std::string(c.function) == "OnMethodError") << c.method;
    if (reply.isMember("error")) {
      // Code 2 is what the extension itself passes for "error"; for the two throwing methods the
      // same code must come from the calling side, with an empty message.
      EXPECT_EQ(reply["error"].asInt(), 2) << c.method;
    }
  }
  EXPECT_EQ(handler_.open_calls(), 0u);
}

TEST_F(DataHandleServerTest, EventsLeaveAsKindThreeFrames) {
  // A first call makes sure the extension exists and has been given its notify pointer, even when
  // this test runs alone. Its reply is read away so that the event is the next frame.
  Handle(Request("\"CallMethod\"", "vela", "object", "1", "1"));
  NextReply();
  Extension()->notify->Notify("OnJoin", 6, "", 0);
  std::optional<std::string> rest = peer_->ReadServerFrame(2000);
  ASSERT_TRUE(rest);
  // Kind 3, then three lengths: 4 for "vela", 6 for "OnJoin", 0 for the empty data. The texts
  // follow without separators, so the lengths alone tell where each ends.
  EXPECT_EQ(*rest, testsupport::Int32Bytes(3) + testsupport::Int32Bytes(4) +
                       testsupport::Int32Bytes(6) + testsupport::Int32Bytes(0) + "velaOnJoin");
}

TEST_F(DataHandleServerTest, UnattachedCallsAreReleasedAndOpenCallsBounded) {
  // Ids are exact: these attach nothing, and their calls leave the table at once.
  for (const char* id : {"Vela", "ai", "other"})
    Handle(Request("\"CallMethod\"", id, "m", "1", "1"));
  EXPECT_EQ(handler_.open_calls(), 0u);

  // Calls the extension keeps unanswered stay, up to the bound; the oldest go first.
  for (size_t i = 0; i < DataHandleServer::kMaxOpenCalls + 10; ++i)
    Handle(Request("\"CallMethod\"", "vela", "silent", "1", "1", std::to_string(1000 + i)));
  EXPECT_EQ(handler_.open_calls(), DataHandleServer::kMaxOpenCalls);
}

TEST_F(DataHandleServerTest, OpenCallsAgeOut) {
  // Static, so the lambda can read it without a capture and sees each later change.
  static DataHandleServer::Clock::time_point now = DataHandleServer::Clock::now();
  handler_.SetNowForTesting([] { return now; });
  Handle(Request("\"CallMethod\"", "vela", "silent", "1", "1", "1"));
  Handle(Request("\"CallMethod\"", "vela", "silent", "1", "1", "2"));
  EXPECT_EQ(handler_.open_calls(), 2u);
  // One millisecond past the limit. Once the third call is handled, the first two must be gone,
  // leaving a count of 1.
  now += std::chrono::milliseconds(DataHandleServer::kMaxOpenCallAgeMs + 1);
  Handle(Request("\"CallMethod\"", "vela", "silent", "1", "1", "3"));
  EXPECT_EQ(handler_.open_calls(), 1u);
}

// The extension may answer through its pointer until it has answered, whatever became of
// the call's entry or its handler; such a late answer is not sent (under ASan, a freed
// callback would show here).
TEST_F(DataHandleServerTest, LateAnswersAfterTheCallWasForgottenAreNotSent) {
  Handle(Request("\"CallMethod\"", "vela", "hold", "4", "1", "7"));
  Handle(Request("\"CallMethod\"", "vela", "hold", "4", "1", "7"));  // forgets the first
  {
    // This handler is destroyed at the end of the block while its call, held[2], is still
    // unanswered.
    auto gone = std::make_shared<DataHandleServer>();
    const std::string request = Request("\"CallMethod\"", "vela", "hold", "4", "1", "8");
    gone->HandleData(request.data(), int(request.size()));
  }
  ASSERT_EQ(Extension()->held.size(), 3u);
  // The two forgotten calls answer first: if either answer were sent, it would be the next frame
  // read and the check for id 7 with ret 2 would fail.
  Extension()->held[0]->OnMethodSucceed("{\"late\":1}", 10);
  Extension()->held[2]->OnMethodError(1, "gone", 4);
  Extension()->held[1]->OnMethodSucceed("{\"ret\":2}", 9);
  // Only the call the table still held is answered.
  Json::Value reply = NextReply();
  EXPECT_EQ(reply["callback_info"]["callback_id"].asInt(), 7);
  EXPECT_EQ(reply["msg"]["ret"].asInt(), 2);
  EXPECT_EQ(handler_.open_calls(), 0u);
  // The next frame must belong to this new call, which shows that no stray reply was queued behind
  // the previous one.
  Handle(Request("\"CallMethod\"", "vela", "object", "6", "1", "9"));
  EXPECT_EQ(NextReply()["callback_info"]["callback_id"].asInt(), 9);
}

TEST_F(DataHandleServerTest, CallsForgottenByCountOrAgeStayAnswerable) {
  static DataHandleServer::Clock::time_point now = DataHandleServer::Clock::now();
  handler_.SetNowForTesting([] { return now; });
  Handle(Request("\"CallMethod\"", "vela", "hold", "4", "1", "1"));
  now += std::chrono::milliseconds(DataHandleServer::kMaxOpenCallAgeMs + 1);
  // Ids run from 100 to 100 + kMaxOpenCalls, one more than fits. The aged call 1 goes first, then
  // the last request pushes out id 100.
  for (size_t i = 0; i < DataHandleServer::kMaxOpenCalls + 1; ++i)
    Handle(Request("\"CallMethod\"", "vela", "hold", "4", "1", std::to_string(100 + i)));
  // The extension's own list keeps forgotten calls too: the aged one plus kMaxOpenCalls + 1 from
  // the loop.
  ASSERT_EQ(Extension()->held.size(), DataHandleServer::kMaxOpenCalls + 2);
  // The first went by age, the second by count: both answers are dropped; the newest
  // call's is sent.
  Extension()->held[0]->OnMethodSucceed("1", 1);
  Extension()->held[1]->OnMethodSucceed("2", 1);
  Extension()->held.back()->OnMethodSucceed("3", 1);
  EXPECT_EQ(NextReply()["callback_info"]["callback_id"].asInt(),
            int(100 + DataHandleServer::kMaxOpenCalls));
}

}  // namespace
}  // namespace ipc
