/*
 * Exercises BrowserCallRelay with a fake page: outgoing calls are read back from the page's
 * outbox, and replies and events are built by hand as process messages and fed straight in.
 * Handlers that run leave what they were given in g_answers, which is emptied when each test's
 * fixture is built. Events are observed through the process-wide ExtensionSinks, so a test that
 * registers there has to clear its sinks before it ends.
 */
#include "pagehost/ipc/browser_call_relay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_values.h"
#include "pagehost/ipc/extension_sinks.h"
#include "testing/renderer_fakes.h"

namespace {

// What one handler run received. The context and callback are kept as handles so that a test can
// check their identity as well as the text.
struct Answer {
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> callback;
  std::string text;
};
std::vector<Answer> g_answers;

void RecordAnswer(CefRefPtr<CefV8Context> context,
                  CefRefPtr<CefV8Value> callback,
                  const std::string& text) {
  g_answers.push_back({context, callback, text});
}

// Places the items at indexes 0, 1, 2 and so on of the argument list. Passing fewer items than a
// real message has gives the truncated messages used below.
CefRefPtr<CefProcessMessage> Message(const std::string& name,
                                     const std::vector<CefRefPtr<CefValue>>& items) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (size_t i = 0; i < items.size(); ++i)
    list->SetValue(i, items[i]);
  return message;
}
CefRefPtr<CefValue> Int(int value) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetInt(value);
  return v;
}
CefRefPtr<CefValue> Text(const std::string& value) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetString(value);
  return v;
}
// A reply carries the callback id, an integer that is 0 here, and the answer text, under the same
// message name as an outgoing call.
CefRefPtr<CefProcessMessage> Reply(int id, const std::string& text) {
  return Message("msg_extension_call_method", {Int(id), Int(0), Text(text)});
}

// The relay is a member, so each test gets a new one whose ids start at 1 again. The renderer
// thread is declared before the page and the relay, so it exists before them and is destroyed
// after them.
class BrowserCallRelayTest : public testing::Test {
 protected:
  BrowserCallRelayTest() { g_answers.clear(); }
  // The call messages the page sent, as [id, extension, method, args].
  std::vector<std::vector<std::string>> SentCalls() {
    std::vector<std::vector<std::string>> calls;
    for (const auto& sent : page_.outbox().messages()) {
      // Other messages in the outbox are skipped, so the tests compare calls alone.
      if (sent.message->GetName().ToString() != "msg_extension_call_method")
        continue;
      CefRefPtr<CefListValue> list = sent.message->GetArgumentList();
      EXPECT_EQ(list->GetSize(), 4u);
      calls.push_back({std::to_string(list->GetInt(0)), list->GetString(1).ToString(),
                       list->GetString(2).ToString(), list->GetString(3).ToString()});
    }
    return calls;
  }

  cefshim::fakes::ScopedRendererThread renderer_;
  cefshim::fakes::FakeRendererPage page_;
  BrowserCallRelay relay_;
};

// The callback gets id 1 and the first call goes out under it. The second call passes 0, meaning
// no callback, yet is sent as 2, so the next AddCallback answers 3.
TEST_F(BrowserCallRelayTest, IdsStartAtOneAndAnUnansweredCallStillTakesOne) {
  auto callback = page_.MakePageFunction(7);
  EXPECT_EQ(relay_.AddCallback(&RecordAnswer, page_.context(), callback), 1);
  // CallMethod sends only while a script context is entered, so both calls sit between Enter and
  // Exit.
  page_.context()->Enter();
  relay_.CallMethod("vela", "join", R"({"room":"r1"})", 1);
  relay_.CallMethod("AI", "ping", "{}", 0);
  page_.context()->Exit();
  EXPECT_EQ(relay_.AddCallback(&RecordAnswer, page_.context(), callback), 3);
  const std::vector<std::vector<std::string>> expected = {{"1", "vela", "join", R"({"room":"r1"})"},
                                                          {"2", "AI", "ping", "{}"}};
  EXPECT_EQ(SentCalls(), expected);
}

TEST_F(BrowserCallRelayTest, OutsideAScriptContextNothingIsSent) {
  int32_t id = relay_.AddCallback(&RecordAnswer, page_.context(), page_.MakePageFunction(1));
  relay_.CallMethod("vela", "join", "{}", id);
  EXPECT_TRUE(SentCalls().empty());
  // The unsent call does not withdraw its callback, which is still counted as pending.
  EXPECT_EQ(relay_.PendingCallbacks(), 1u);
}

// The second callback is answered before the first, which shows that entries are found by id and
// not by order of arrival.
TEST_F(BrowserCallRelayTest, AnAnswerRunsItsHandlerOnce) {
  auto first = page_.MakePageFunction(1);
  auto second = page_.MakePageFunction(2);
  int32_t a = relay_.AddCallback(&RecordAnswer, page_.context(), first);
  int32_t b = relay_.AddCallback(&RecordAnswer, page_.context(), second);
  // With a null function the reply still consumes the entry but records nothing: three entries are
  // added, two answers appear and none stay pending.
  int32_t silent = relay_.AddCallback(nullptr, nullptr, nullptr);
  relay_.OnCallMethodReply(page_.browser(), Reply(b, "two"));
  relay_.OnCallMethodReply(page_.browser(), Reply(b, "again"));  // already answered
  relay_.OnCallMethodReply(page_.browser(), Reply(99, "unknown"));
  // This reply has the id of a waiting callback but no text. It is dropped without using up the
  // entry, since the full reply on the next line still reaches its handler.
  relay_.OnCallMethodReply(page_.browser(), Message("msg_extension_call_method", {Int(a)}));
  relay_.OnCallMethodReply(page_.browser(), Reply(a, "one"));
  relay_.OnCallMethodReply(page_.browser(), Reply(silent, "nobody"));
  ASSERT_EQ(g_answers.size(), 2u);
  EXPECT_EQ(g_answers[0].text, "two");
  EXPECT_TRUE(g_answers[0].callback->IsSame(second));
  EXPECT_EQ(g_answers[1].text, "one");
  EXPECT_TRUE(g_answers[1].callback->IsSame(first));
  EXPECT_TRUE(g_answers[1].context->IsSame(page_.context()));
  EXPECT_EQ(relay_.PendingCallbacks(), 0u);
}

TEST_F(BrowserCallRelayTest, EventsReachTheirOwnersSink) {
  std::vector<std::string> seen;
  ipc::ExtensionSinks* sinks = ipc::ExtensionSinks::GetInstance();
  for (const char* owner : {"vela", "AI"}) {
    std::string tag = owner;
    // The sink outlives this pass of the loop, so it copies the tag. It refers to the local
    // vector, which is why both sinks are cleared at the end of the test.
    sinks->SetEventSink(owner, [&seen, tag](const std::string& name, const std::string& data) {
      seen.push_back(tag + ":" + name + ":" + data);
    });
  }
  EXPECT_FALSE(sinks->SetEventSink("other", [](const std::string&, const std::string&) {}));
  for (const char* owner : {"vela", "AI", "other", ""})
    relay_.OnExtensionEventData(
        Message("msg_extension_event_data", {Text(owner), Text("onJoin"), Text("{}")}));
  // Name and data are absent here, so nothing is added to the two events already seen.
  relay_.OnExtensionEventData(Message("msg_extension_event_data", {Text("vela")}));
  EXPECT_EQ(seen, (std::vector<std::string>{"vela:onJoin:{}", "AI:onJoin:{}"}));
  sinks->SetEventSink("vela", nullptr);
  sinks->SetEventSink("AI", nullptr);
}

}  // namespace
