// The test side of the browser handler's message tests: a host callback and a view delegate
// that record every call as one line of text, and a handler with one fake browser in a
// temporary HOME.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ceflib/common/browser/cef_browser_delegate.h"
#include "ceflib/common/browser/interface_callback.h"
#include "ceflib/common/browser/simple_handler.h"
#include "include/cef_parser.h"
#include "testing/fake_engine.h"
#include "testing/fake_threads.h"
#include "tests/support/temp_dir.h"

namespace pagemsg_test {

// Every call of the host and of the view's delegate, in order.
struct CallLog {
  std::vector<std::string> calls;
  std::string Joined() const;
};

class RecordingHost : public PageCore::IInterfaceCallback {
 public:
  explicit RecordingHost(CallLog* log) : log_(log) {}

  // What the capture operations write into the buffer; |fill_all| writes 256 bytes, no NUL.
  std::string capture_answer;
  bool fill_all = false;
  bool touch_buffer = true;

  void OnQosEvent(const char*, const char*) override {}
  void OnLog(const char*) override {}
  void OnPageChange(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mw, int32_t mh) override;
  void OnReserved4(int32_t, int32_t) override {}
  bool SetShadow(bool) override { return false; }
  void SetCloudConfig(__tagCloudConfig_SliceCheck) override {}
  void OnEnterWebClass(const char* a,
                       const char* b,
                       const char* c,
                       const char* d,
                       const char* e,
                       const char* f,
                       const char* g) override;
  void OnEnterNaClass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void OnNewTab(const char* url, const char* title) override;
  void OnCloseApp() override { log_->calls.push_back("OnCloseApp"); }
  void OnExitClass() override {}
  void OnCaptureScreen(char* buffer) override;
  void OnCaptureWindow(const char* l,
                       const char* t,
                       const char* w,
                       const char* h,
                       char* buffer) override;
  void OnReserved14(int32_t) override {}
  void OnReserved15(int32_t) override {}

 private:
  void Answer(char* buffer);
  CallLog* log_;
};

class RecordingDelegate : public CefBrowserDelegate {
 public:
  explicit RecordingDelegate(CallLog* log) : log_(log) {}
  void OnBrowserLoadError(int browser_id, const char* url) override;
  void OnTitleChange(int browser_id, const char* title) override;
  void OnFullscreenChange(bool fullscreen) override;
  void OnClearCache() override { log_->calls.push_back("OnClearCache"); }
  void OnWindowClose() override { log_->calls.push_back("OnWindowClose"); }
  void OnDisableGpu(bool disable) override;

 private:
  CallLog* log_;
};

// A list of process-message arguments from JSON text ("[1, \"a\", true]").
CefRefPtr<CefListValue> ArgsFromJson(const std::string& json);
// The message's arguments as compact JSON.
std::string ArgsToJson(CefRefPtr<CefProcessMessage> message);

// One view: fake engine and threads, a temporary HOME (cache, downloads, crash file), the
// handler with a recording delegate, and its first browser. The host callback is
// registered for the fixture's life.
class HandlerFixture {
 public:
  HandlerFixture();
  ~HandlerFixture();

  // Sends a renderer message and runs the UI and IO tasks it caused; answers the handled
  // flag.
  bool Send(const std::string& name, const std::string& args_json = "[]");
  // The same without running the UI tasks it posts.
  bool Fire(const std::string& name, const std::string& args_json = "[]");
  // Messages the handler sent to the browser's renderer (cleared by ClearRecords).
  const std::vector<cefshim::fakes::FakeFrame::SentMessage>& sent() const;
  std::vector<CefRefPtr<CefProcessMessage>> SentNamed(const std::string& name) const;
  void ClearRecords();
  void RunTasks() { threads_.RunUntilIdle(); }

  testsupport::TempHome home;
  CallLog log;
  RecordingHost host{&log};
  RecordingDelegate delegate{&log};
  cefshim::fakes::FakeThreads threads_;
  cefshim::fakes::FakeEngine engine;
  CefRefPtr<SimpleHandler> handler;
  CefRefPtr<cefshim::fakes::FakeBrowser> browser;
};

}  // namespace pagemsg_test
