/*
 * Drives the shim's V8 contexts, frames and browsers through FakeRendererPage, which records their
 * outgoing traffic. Calls to page functions end up in the page's invocations and process messages
 * in its outbox, so the tests read those records back instead of needing a real page. The
 * remaining cases cover lifetime: what a context, frame or browser still answers after it has been
 * released, removed or closed while a reference to it is held.
 */
#include <string>

#include <gtest/gtest.h>

#include "include/cef_v8.h"
#include "testing/renderer_fakes.h"

namespace {

using cefshim::fakes::FakeRendererPage;

TEST(V8ContextTest, PageFunctionCallsQueueInOrderWithSequenceNumbers) {
  FakeRendererPage page;
  CefRefPtr<CefV8Value> listener = page.MakePageFunction(5);
  CefRefPtr<CefV8Value> done = page.MakePageFunction(6);
  {
    // ExecuteFunction takes no context argument, so one is entered here for the two listener
    // calls. The third call names its context explicitly and runs outside this scope.
    cefshim::ScopedV8Context scope(page.context().get());
    ASSERT_TRUE(listener->ExecuteFunction(nullptr, {CefV8Value::CreateString("row1")}));
    ASSERT_TRUE(listener->ExecuteFunction(nullptr, {CefV8Value::CreateString("row2")}));
  }
  // Outside any context the handle still knows its own.
  CefRefPtr<CefV8Value> result =
      done->ExecuteFunctionWithContext(page.context().get(), nullptr, {CefV8Value::CreateInt(0)});
  // The call is only queued for the page, so the caller gets undefined at once and not the
  // function's real result.
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->IsUndefined());

  auto calls = page.invocations().invocations();
  ASSERT_EQ(3u, calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(page.context()->id(), calls[i].context_id);
    // Sequence numbers start at 1 and are shared by the page's functions: the two calls to
    // function 5 get 1 and 2, and the call to function 6 gets 3.
    EXPECT_EQ(i + 1, calls[i].sequence);
  }
  EXPECT_EQ(5, calls[0].function_id);
  EXPECT_EQ("row2", calls[1].arguments[0]->GetStringValue().ToString());
  EXPECT_EQ(6, calls[2].function_id);
}

TEST(V8ContextTest, ReleasedContextTakesNoCallsAndIsNotCurrent) {
  FakeRendererPage page;
  CefRefPtr<CefV8Value> callback = page.MakePageFunction(1);
  // Holding this reference keeps the old context object alive after NewContext, so its released
  // state can be queried.
  CefRefPtr<cefshim::V8ContextImpl> old_context = page.context();
  EXPECT_TRUE(old_context->GetGlobal());
  page.NewContext();

  EXPECT_FALSE(old_context->IsValid());
  EXPECT_FALSE(old_context->GetGlobal());
  EXPECT_FALSE(old_context->Enter());
  // The function was made in the old context, so its call is refused and nothing is queued, even
  // though the page has a new context by now.
  EXPECT_FALSE(callback->ExecuteFunction(nullptr, {}));
  EXPECT_TRUE(page.invocations().invocations().empty());
  // Lookup by id stops finding a context once it is released, even while references to the object
  // remain.
  EXPECT_FALSE(cefshim::V8ContextImpl::FromId(old_context->id()));
  EXPECT_EQ(page.context(), cefshim::V8ContextImpl::FromId(page.context()->id()));
}

TEST(V8ContextTest, EnterAndExitNest) {
  FakeRendererPage first;
  FakeRendererPage second(2);
  EXPECT_FALSE(CefV8Context::InContext());
  ASSERT_TRUE(first.context()->Enter());
  ASSERT_TRUE(second.context()->Enter());
  // With first entered and then second, the current context is the innermost one, while the
  // entered context is the outer one.
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(second.context().get()));
  EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(first.context().get()));
  // Exits go innermost first.
  EXPECT_FALSE(first.context()->Exit());
  // This succeeds only if the refused Exit above left the nesting as it was.
  EXPECT_TRUE(second.context()->Exit());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(first.context().get()));
  EXPECT_TRUE(first.context()->Exit());
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
}

TEST(V8ContextTest, ContextKnowsItsBrowserAndFrame) {
  FakeRendererPage page(7, "coursehttps://lesson.test/a.html");
  EXPECT_EQ(7, page.context()->GetBrowser()->GetIdentifier());
  EXPECT_EQ("coursehttps://lesson.test/a.html", page.context()->GetFrame()->GetURL().ToString());
  EXPECT_TRUE(page.context()->GetFrame()->IsMain());
  EXPECT_EQ(page.frame()->GetIdentifier(), page.browser()->GetMainFrame()->GetIdentifier());
  EXPECT_FALSE(page.browser()->GetHost());
}

TEST(V8ContextTest, FramesSendProcessMessagesToTheBrowserOnly) {
  FakeRendererPage page(3);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("msg_js_window_close");
  // A message aimed at the renderer process is dropped without reaching the outbox, which is why
  // just one message is found below.
  page.frame()->SendProcessMessage(PID_RENDERER, message);
  page.frame()->SendProcessMessage(PID_BROWSER, message);
  auto sent = page.outbox().messages();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(3, sent[0].browser_id);
  EXPECT_EQ(page.frame()->GetIdentifier(), sent[0].frame_id);
  EXPECT_EQ("msg_js_window_close", sent[0].message->GetName().ToString());

  // A gone browser's frames send nothing.
  page.browser()->Close();
  page.frame()->SendProcessMessage(PID_BROWSER, message);
  // The count is still 1 from the send before Close, so the message sent afterwards was not
  // recorded.
  EXPECT_EQ(1u, page.outbox().messages().size());
  EXPECT_FALSE(page.browser()->GetMainFrame());
}

TEST(V8ContextTest, SubFramesKnowTheirParent) {
  FakeRendererPage page(4);
  // The arguments are the frame's id, its parent's id, whether it is the main frame, its name and
  // its URL.
  CefRefPtr<cefshim::RendererFrame> child = page.browser()->AddFrame(
      99, page.frame()->GetIdentifier(), false, "child", "https://other.test/");
  EXPECT_FALSE(child->IsMain());
  EXPECT_EQ(page.frame()->GetIdentifier(), child->GetParent()->GetIdentifier());
  EXPECT_EQ(2u, page.browser()->GetFrameCount());
  EXPECT_EQ(99, page.browser()->GetFrame(CefString("child"))->GetIdentifier());
  page.browser()->RemoveFrame(99);
  // The local reference outlives the removal, and the frame reports itself invalid from then on.
  EXPECT_FALSE(child->IsValid());
  EXPECT_EQ(1u, page.browser()->GetFrameCount());
}

}  // namespace
