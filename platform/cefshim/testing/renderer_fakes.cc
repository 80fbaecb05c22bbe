/*
 * Builds a renderer-side page around a recording outbox and a recording invocation sink, so a test
 * can drive a script context and then read what came out. The page owns both recorders and hands
 * them to the browser and the context it creates. The recorders lock around each access and return
 * copies, so a result does not change while the test looks through it. The renderer thread helper
 * is separate and has to be created by tests that need posted tasks.
 */
#include "testing/renderer_fakes.h"

#include <atomic>

namespace cefshim {
namespace fakes {

void RecordingOutbox::SendProcessMessage(int browser_id,
                                         int64_t frame_id,
                                         CefRefPtr<CefProcessMessage> message) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(Sent{browser_id, frame_id, message});
}

void RecordingOutbox::SendBrowserCommand(int browser_id, const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The browser id is not kept, so commands of browsers that share an outbox form one list.
  commands_.push_back(command);
}

std::vector<RecordingOutbox::Sent> RecordingOutbox::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The list is copied but the messages in it are shared with the recorder through their
  // references.
  return messages_;
}

std::vector<std::string> RecordingOutbox::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<std::string> RecordingOutbox::names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const Sent& sent : messages_)
    names.push_back(sent.message->GetName().ToString());
  return names;
}

void InvocationRecorder::OnPageInvocation(PageInvocation invocation) {
  std::lock_guard<std::mutex> lock(mutex_);
  invocations_.push_back(std::move(invocation));
}

std::vector<PageInvocation> InvocationRecorder::invocations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return invocations_;
}

std::vector<PageInvocation> InvocationRecorder::InvocationsOf(int64_t function_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PageInvocation> result;
  for (const PageInvocation& invocation : invocations_) {
    if (invocation.function_id == function_id)
      result.push_back(invocation);
  }
  return result;
}

void InvocationRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  invocations_.clear();
}

int64_t NextFakeContextId() {
  // Atomic, so pages made on different threads still get distinct ids.
  static std::atomic<int64_t> next{1};
  return next.fetch_add(1);
}

FakeRendererPage::FakeRendererPage(int browser_id, const std::string& url)
    : outbox_(std::make_shared<RecordingOutbox>()),
      invocations_(std::make_shared<InvocationRecorder>()) {
  browser_ = new RendererBrowser(browser_id, false, outbox_);
  // The main frame id comes from the browser id: browser 1 gets frame 1001, browser 2 gets 2001.
  frame_ = browser_->AddFrame(browser_id * 1000 + 1, 0, true, CefString(), CefString(url));
  context_ = new V8ContextImpl(NextFakeContextId(), browser_.get(), frame_.get(), invocations_);
}

FakeRendererPage::~FakeRendererPage() {
  // The context is released before its browser closes. ReleaseContext leaves context_ set, so this
  // can be a second release of the same context.
  if (context_)
    context_->MarkReleased();
  browser_->Close();
}

CefRefPtr<CefV8Value> FakeRendererPage::MakePageFunction(int64_t function_id,
                                                         const std::string& name) {
  // The handle is tied to the current context's id, so the same function_id after NewContext
  // belongs to a different context.
  return V8ValueImpl::CreatePageFunction(context_->id(), function_id, CefString(name)).get();
}

NativeCallResult FakeRendererPage::CallFromPage(CefRefPtr<CefV8Value> function,
                                                const CefV8ValueList& arguments,
                                                CefRefPtr<CefV8Value> receiver) {
  return CallNativeFunction(context_, function, receiver, arguments);
}

void FakeRendererPage::ReleaseContext() {
  context_->MarkReleased();
}

CefRefPtr<V8ContextImpl> FakeRendererPage::NewContext() {
  context_->MarkReleased();
  // Browser, frame and invocation recorder are reused; earlier invocations stay recorded until
  // Clear.
  context_ = new V8ContextImpl(NextFakeContextId(), browser_.get(), frame_.get(), invocations_);
  return context_;
}

ScopedRendererThread::ScopedRendererThread() : runner_(std::make_shared<ManualThreadRunner>()) {
  RegisterThreadRunner(TID_RENDERER, runner_);
}

ScopedRendererThread::~ScopedRendererThread() {
  // Stops the runner while it is still registered, so a post arriving between the two steps is
  // refused.
  runner_->Shutdown();
  UnregisterThreadRunner(TID_RENDERER);
}

size_t ScopedRendererThread::RunUntilIdle() {
  return runner_->RunUntilIdle();
}

}  // namespace fakes
}  // namespace cefshim
