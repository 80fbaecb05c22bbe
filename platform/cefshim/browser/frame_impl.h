// FrameImpl: the one frame of a layer browser (its main frame) as a CefFrame. The frame is
// valid while its browser is open; page actions run on the UI thread, and a process message
// goes to the browser's pagehost over its renderer link.
#pragma once

#include <functional>

#include "include/cef_frame.h"
#include "include/cef_process_message.h"

namespace cefshim {

class BrowserImpl;
class WebPage;

class FrameImpl : public CefFrame {
 public:
  explicit FrameImpl(CefRefPtr<BrowserImpl> browser);

  bool IsValid() override;
  void Undo() override;
  void Redo() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;
  void Delete() override;
  void SelectAll() override;
  void ViewSource() override;
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  void GetText(CefRefPtr<CefStringVisitor> visitor) override;
  void LoadRequest(CefRefPtr<CefRequest> request) override;
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return true; }
  bool IsFocused() override;
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override;
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  // The page while the frame is valid and the caller is on the UI thread.
  WebPage* LivePage();
  // Runs |act| with the live page on the UI thread (now when the caller is on it, else
  // posted); nothing runs when the frame is no longer valid by then.
  void WithLivePage(std::function<void(WebPage*)> act);
  void RunPageAction(int action);

  // The frame is valid while its browser is open; its URL is the one the browser's state
  // last saw.
  CefRefPtr<BrowserImpl> browser_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cefshim
