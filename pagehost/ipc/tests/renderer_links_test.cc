// The renderer application hands the browser's relayed answers and events to the relay.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_values.h"
#include "pagehost/client_app_renderer.h"
#include "pagehost/ipc/browser_call_relay.h"
#include "pagehost/ipc/extension_sinks.h"
#include "testing/renderer_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

// RecordAnswer is a free function with no captures, so it leaves the texts here for the test to
// compare.
std::vector<std::string> g_answers;

void RecordAnswer(CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>, const std::string& text) {
  g_answers.push_back(text);
}

// Sends two hand-built browser messages through OnProcessMessageReceived. The first has to reach
// its callback by id, the second its sink by name.
TEST(RendererLinksTest, RelayedAnswersAndEventsReachTheRelay) {
  testsupport::TempHome home;
  cefshim::fakes::ScopedRendererThread thread;
  cefshim::fakes::FakeRendererPage page;
  CefRefPtr<client::ClientAppRenderer> app(new client::ClientAppRenderer);
  std::vector<std::string> events;
  ipc::ExtensionSinks::GetInstance()->SetEventSink(
      "AI", [&events](const std::string& name, const std::string& data) {
        events.push_back(name + ":" + data);
      });

  // This id goes out again as argument 0 of the answer, which ties the message to RecordAnswer.
  const int32_t id =
      BrowserCallRelay::GetInstance()->AddCallback(&RecordAnswer, page.context(), nullptr);
  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create("msg_extension_call_method");
  answer->GetArgumentList()->SetInt(0, id);
  answer->GetArgumentList()->SetInt(1, 0);
  answer->GetArgumentList()->SetString(2, "{\"ret\":0}");
  app->OnProcessMessageReceived(page.browser(), page.frame(), PID_BROWSER, answer);
  EXPECT_EQ(g_answers, (std::vector<std::string>{"{\"ret\":0}"}));

  // The arguments are the sink's name, the event's name and its data. The sink joins the last two,
  // so "onHand" and "{}" arrive as "onHand:{}".
  CefRefPtr<CefProcessMessage> event = CefProcessMessage::Create("msg_extension_event_data");
  event->GetArgumentList()->SetString(0, "AI");
  event->GetArgumentList()->SetString(1, "onHand");
  event->GetArgumentList()->SetString(2, "{}");
  app->OnProcessMessageReceived(page.browser(), page.frame(), PID_BROWSER, event);
  EXPECT_EQ(events, (std::vector<std::string>{"onHand:{}"}));
  // The sink holds a reference to the local events vector, so it is replaced before that vector
  // goes out of scope.
  ipc::ExtensionSinks::GetInstance()->SetEventSink("AI", nullptr);
}

}  // namespace
