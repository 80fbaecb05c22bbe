// Renderer-side stand-ins for unit tests of pagehost's bridges without a browser: a page
// (renderer browser, main frame and a real script context) whose outgoing process messages
// and page-function invocations are recorded, page-function handles made on demand, page
// calls of native functions, and a renderer thread run by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "include/cefshim/thread_registry.h"
#include "renderer/renderer_browser.h"
#include "renderer/v8_context_impl.h"

namespace cefshim {
namespace fakes {

// Records what renderer browsers send to the browser process.
class RecordingOutbox : public RendererOutbox {
 public:
  struct Sent {
    int browser_id;
    int64_t frame_id;
    CefRefPtr<CefProcessMessage> message;
  };
  void SendProcessMessage(int browser_id,
                          int64_t frame_id,
                          CefRefPtr<CefProcessMessage> message) override;
  void SendBrowserCommand(int browser_id, const std::string& command) override;
  std::vector<Sent> messages() const;
  std::vector<std::string> commands() const;
  // Names of the sent messages, in order.
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> messages_;
  std::vector<std::string> commands_;
};

// Records the invocations that ExecuteFunction queues to the page.
class InvocationRecorder : public PageInvocationSink {
 public:
  void OnPageInvocation(PageInvocation invocation) override;
  std::vector<PageInvocation> invocations() const;
  // The invocations of one page function, in order.
  std::vector<PageInvocation> InvocationsOf(int64_t function_id) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<PageInvocation> invocations_;
};

// One browser with a main frame and that frame's script context.
class FakeRendererPage {
 public:
  explicit FakeRendererPage(int browser_id = 1,
                            const std::string& url = "coursehttps://lesson.test/index.html");
  ~FakeRendererPage();
  FakeRendererPage(const FakeRendererPage&) = delete;
  FakeRendererPage& operator=(const FakeRendererPage&) = delete;

  CefRefPtr<RendererBrowser> browser() const { return browser_; }
  CefRefPtr<RendererFrame> frame() const { return frame_; }
  CefRefPtr<V8ContextImpl> context() const { return context_; }
  RecordingOutbox& outbox() { return *outbox_; }
  InvocationRecorder& invocations() { return *invocations_; }

  // A handle of the page function |function_id| of this page's context, as the page would
  // pass it (the same id gives handles that are IsSame).
  CefRefPtr<CefV8Value> MakePageFunction(int64_t function_id, const std::string& name = "");
  // Calls the native function |function| as the page would (context entered, handler's
  // answer turned into what the page gets).
  NativeCallResult CallFromPage(CefRefPtr<CefV8Value> function,
                                const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value> receiver = nullptr);
  // Releases the context (as a navigation would); the page keeps its browser and frame.
  void ReleaseContext();
  // A new context for the main frame, as after a reload (the old one is released first).
  CefRefPtr<V8ContextImpl> NewContext();

 private:
  std::shared_ptr<RecordingOutbox> outbox_;
  std::shared_ptr<InvocationRecorder> invocations_;
  CefRefPtr<RendererBrowser> browser_;
  CefRefPtr<RendererFrame> frame_;
  CefRefPtr<V8ContextImpl> context_;
};

// Makes the calling thread the renderer thread (TID_RENDERER) for the scope; posted tasks
// wait until RunUntilIdle. On destruction the thread stops taking tasks and later posts
// fail and release their task.
class ScopedRendererThread {
 public:
  ScopedRendererThread();
  ~ScopedRendererThread();
  ScopedRendererThread(const ScopedRendererThread&) = delete;
  ScopedRendererThread& operator=(const ScopedRendererThread&) = delete;

  // Runs renderer tasks (also those they post) until none is due; answers how many ran.
  size_t RunUntilIdle();

 private:
  std::shared_ptr<ManualThreadRunner> runner_;
};

// A context id no other fake has used in this process.
int64_t NextFakeContextId();

}  // namespace fakes
}  // namespace cefshim
