// A browser, host and main frame without an engine, for unit tests of the browser-host
// code. Every call the code under test makes is recorded (calls(), the frame's loads,
// scripts and sent messages); Fire* helpers raise the client's handler callbacks the way the
// engine would, with the engine's own follow-ups (a pop-up browser when OnBeforePopup lets
// one be made, OnBeforeClose after DoClose when closing).
#pragma once

#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_frame.h"

namespace cefshim {
namespace fakes {

class FakeBrowser;
class FakeEngine;

class FakeFrame : public CefFrame {
 public:
  struct SentMessage {
    CefProcessId target;
    CefRefPtr<CefProcessMessage> message;  // read-only copy, as the peer would get it
  };

  FakeFrame(FakeBrowser* browser, int64_t id, bool is_main);

  bool IsValid() override { return valid_; }
  void Undo() override { Record("Undo"); }
  void Redo() override { Record("Redo"); }
  void Cut() override { Record("Cut"); }
  void Copy() override { Record("Copy"); }
  void Paste() override { Record("Paste"); }
  void Delete() override { Record("Delete"); }
  void SelectAll() override { Record("SelectAll"); }
  void ViewSource() override { Record("ViewSource"); }
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  void GetText(CefRefPtr<CefStringVisitor> visitor) override;
  void LoadRequest(CefRefPtr<CefRequest> request) override;
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return is_main_; }
  CefString GetName() override { return name_; }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  // Test side.
  void set_url(const CefString& url) { url_ = url; }
  void set_name(const CefString& name) { name_ = name; }
  void set_source(const CefString& source) { source_ = source; }
  void Invalidate() { valid_ = false; }
  const std::vector<std::string>& loaded_urls() const { return loaded_urls_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  const std::vector<SentMessage>& sent_messages() const { return sent_; }
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearRecords();
  // The browser went away: GetBrowser answers null from now on.
  void Detach() {
    browser_ = nullptr;
    valid_ = false;
  }

 private:
  void Record(const std::string& call) { calls_.push_back(call); }

  FakeBrowser* browser_;  // owns this frame; null once it is gone
  int64_t id_;
  bool is_main_;
  bool valid_ = true;
  CefString url_;
  CefString name_;
  CefString source_;
  std::vector<std::string> loaded_urls_;
  std::vector<std::string> scripts_;
  std::vector<SentMessage> sent_;
  std::vector<std::string> calls_;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowserHost : public CefBrowserHost {
 public:
  struct DevToolsRequest {
    CefWindowInfo window_info;
    CefRefPtr<CefClient> client;
    CefPoint inspect_at;
  };

  explicit FakeBrowserHost(FakeBrowser* browser);

  CefRefPtr<CefBrowser> GetBrowser() override;
  // Records the request; unless the browser's close is held (hold_close), runs the engine's
  // close sequence: DoClose, then OnBeforeClose when DoClose answers false.
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  void SetFocus(bool focus) override;
  CefWindowHandle GetWindowHandle() override { return window_handle_; }
  CefWindowHandle GetOpenerWindowHandle() override { return opener_handle_; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override;
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  double GetZoomLevel() override { return zoom_level_; }
  void SetZoomLevel(double zoomLevel) override;
  void StartDownload(const CefString& url) override;
  // Records the request and, once, makes a DevTools browser of |client| (OnAfterCreated).
  void ShowDevTools(const CefWindowInfo& windowInfo,
                    CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings,
                    const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override;
  bool IsWindowRenderingDisabled() override { return false; }
  void WasResized() override { Record("WasResized"); }
  void WasHidden(bool hidden) override { Record(hidden ? "WasHidden(1)" : "WasHidden(0)"); }
  void NotifyScreenInfoChanged() override { Record("NotifyScreenInfoChanged"); }
  void NotifyMoveOrResizeStarted() override { Record("NotifyMoveOrResizeStarted"); }
  void SendKeyEvent(const CefKeyEvent& event) override;
  void ExitFullscreen(bool) override { Record("ExitFullscreen"); }

  // Test side.
  void set_window_handle(CefWindowHandle h) { window_handle_ = h; }
  void set_opener_window_handle(CefWindowHandle h) { opener_handle_ = h; }
  // While held, CloseBrowser only records; FinishClose runs the sequence later.
  void set_hold_close(bool hold) { hold_close_ = hold; }
  void FinishClose();
  void Detach() { browser_ = nullptr; }
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<std::string>& downloads() const { return downloads_; }
  const std::vector<CefKeyEvent>& key_events() const { return key_events_; }
  const std::vector<DevToolsRequest>& devtools_requests() const { return devtools_requests_; }
  CefRefPtr<FakeBrowser> devtools_browser() const;
  int focus_count() const { return focus_count_; }

 private:
  friend class FakeBrowser;
  void Record(const std::string& call) { calls_.push_back(call); }

  FakeBrowser* browser_;  // owns this host; null once it is gone
  CefWindowHandle window_handle_ = 0;
  CefWindowHandle opener_handle_ = 0;
  double zoom_level_ = 0.0;
  bool hold_close_ = false;
  bool closing_ = false;
  int focus_count_ = 0;
  std::vector<std::string> calls_;
  std::vector<std::string> downloads_;
  std::vector<CefKeyEvent> key_events_;
  std::vector<DevToolsRequest> devtools_requests_;
  CefRefPtr<CefBrowser> devtools_;
  IMPLEMENT_REFCOUNTING(FakeBrowserHost);
};

class FakeBrowser : public CefBrowser {
 public:
  // |engine| may be null (then pop-ups and DevTools browsers get no engine bookkeeping).
  FakeBrowser(int id, CefRefPtr<CefClient> client, bool is_popup, FakeEngine* engine = nullptr);
  ~FakeBrowser() override;

  CefRefPtr<CefBrowserHost> GetHost() override { return host_; }
  bool CanGoBack() override { return can_go_back_; }
  void GoBack() override { Record("GoBack"); }
  bool CanGoForward() override { return can_go_forward_; }
  void GoForward() override { Record("GoForward"); }
  bool IsLoading() override { return loading_; }
  void Reload() override { Record("Reload"); }
  void ReloadIgnoreCache() override { Record("ReloadIgnoreCache"); }
  void StopLoad() override { Record("StopLoad"); }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return is_popup_; }
  bool HasDocument() override { return !closed_; }
  // Null once the browser has closed.
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override { return closed_ ? 0 : 1; }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;

  // Test side.
  CefRefPtr<FakeFrame> main_frame() const { return main_frame_; }
  CefRefPtr<FakeBrowserHost> fake_host() const { return host_; }
  CefRefPtr<CefClient> client() const { return client_; }
  FakeEngine* engine() const { return engine_; }
  void set_history(bool can_go_back, bool can_go_forward) {
    can_go_back_ = can_go_back;
    can_go_forward_ = can_go_forward;
  }
  void set_loading(bool loading) { loading_ = loading; }
  bool closed() const { return closed_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // Lets go of the client and the DevTools browser (breaks reference cycles at teardown).
  void DropReferences();

  // Engine events, through the client's handlers (each does nothing without the handler).
  void FireAfterCreated();
  // DoClose and, when it answers false, OnBeforeClose; the browser is closed afterwards.
  void FireClose();
  // OnBeforePopup; when it answers false a pop-up browser is made with the client the
  // handler left (OnAfterCreated) and returned; otherwise null.
  CefRefPtr<FakeBrowser> FireBeforePopup(const CefString& target_url,
                                         cef_window_open_disposition_t disposition,
                                         bool user_gesture = true);
  void FireTitleChange(const CefString& title);
  void FireAddressChange(const CefString& url);
  void FireFullscreenModeChange(bool fullscreen);
  void FireLoadingProgressChange(double progress);
  void FireLoadingComplete();
  void FireLoadingStateChange(bool is_loading);
  void FireLoadStart(cef_transition_type_t transition = TT_EXPLICIT);
  void FireLoadEnd(int http_status = 200);
  void FireLoadError(cef_errorcode_t error, const CefString& text, const CefString& failed_url);
  // Answers OnPreKeyEvent's result; OnKeyEvent follows when it did not consume the event
  // and marked it a shortcut.
  bool FireKeyEvent(const CefKeyEvent& event);
  // OnBeforeContextMenu over |model|, then, when |command_id| is not -1,
  // OnContextMenuCommand (answered).
  bool FireContextMenu(CefRefPtr<CefContextMenuParams> params,
                       CefRefPtr<CefMenuModel> model,
                       int command_id = -1);
  // GetResourceRequestHandler then GetResourceHandler, on the IO thread when FakeThreads run.
  CefRefPtr<CefResourceHandler> FireResourceRequest(CefRefPtr<CefRequest> request,
                                                    bool is_navigation = false);
  bool FireCertificateError(cef_errorcode_t error,
                            const CefString& url,
                            CefRefPtr<CefSSLInfo> ssl_info,
                            CefRefPtr<CefRequestCallback> callback);
  void FirePluginCrashed(const CefString& plugin_path);
  void FireRenderProcessTerminated(cef_termination_status_t status);
  void FireBeforeDownload(CefRefPtr<CefDownloadItem> item,
                          const CefString& suggested_name,
                          CefRefPtr<CefBeforeDownloadCallback> callback);
  void FireDownloadUpdated(CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback> callback);
  // A message from the renderer; the handler gets a read-only copy. Answers its result.
  bool FireProcessMessage(CefRefPtr<CefProcessMessage> message, CefProcessId source = PID_RENDERER);

 private:
  friend class FakeBrowserHost;
  void Record(const std::string& call) { calls_.push_back(call); }

  int id_;
  CefRefPtr<CefClient> client_;
  bool is_popup_;
  FakeEngine* engine_;
  CefRefPtr<FakeFrame> main_frame_;
  CefRefPtr<FakeBrowserHost> host_;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  bool loading_ = false;
  bool closed_ = false;
  std::vector<std::string> calls_;
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

}  // namespace fakes
}  // namespace cefshim
