// SimpleHandler: the engine's client for the browsers of one browser view (PCWebView). It
// keeps the view's browser list (the first entry is the main browser), tells the host what it
// must know through the view's CefBrowserDelegate, drives the start-up milestones and the
// usage report, starts the separate extension process when it is wanted, and handles the
// renderers' process messages.
//
// The handler's concerns live in one file each:
//   simple_handler_life.cc      construction, browser list, pop-ups, creation, closing
//   simple_handler_display.cc   title, full screen, loading progress
//   simple_handler_load.cc      load start, end and error
//   simple_handler_keys.cc      raw keys (shortcuts, Escape, DevTools, F5)
//   simple_handler_menu.cc      context menu
//   simple_handler_request.cc   resource routing, certificates, plug-in and renderer losses
//   simple_handler_view.cc      the operations the view forwards
//   simple_handler_messages.cc  the renderers' process messages
//   simple_handler_cookies.cc   cookie messages
//   simple_handler_capture.cc   screen and window capture messages
//   simple_handler_downloads.cc downloads the page asks for
//
// Threads: the engine calls every override on its UI thread except GetResourceHandler (IO
// thread). CloseAllBrowsers, ReleaseDelegate, NotifyCreated, OpenDevTools and
// OnReportInfoUpdated may be called from any thread and post themselves to the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ceflib/common/browser/browser_use_report.h"
#include "ceflib/common/browser/cef_browser_delegate.h"
#include "ceflib/common/browser/extension_call_dispatcher_host.h"
#include "ceflib/common/ipc/client_handler.h"
#include "ceflib/common/live_link.h"
#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_cookie.h"
#include "include/cef_display_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_keyboard_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_request_handler.h"
#include "include/cef_resource_request_handler.h"

namespace client {
class UpdateCallbackImpl;
}

// One download the page asked for with "msg_download_file", keyed by its URL.
struct DownloadInfo {
  bool cancel_requested = false;
  int64_t last_progress_time = 0;  // pagecore::DownloadNowSeconds
  int32_t stall_timeout_ms = 0;
  std::string md5;
  std::string target_path;  // relative to the download folder, "/" as separator
  uint64_t request = 0;     // which page request this record is (the handler counts them)
};

class SimpleHandler : public CefClient,
                      public CefDisplayHandler,
                      public CefLifeSpanHandler,
                      public CefKeyboardHandler,
                      public CefContextMenuHandler,
                      public CefLoadHandler,
                      public CefSetCookieCallback,
                      public CefRequestHandler,
                      public CefDownloadHandler,
                      public CefResourceRequestHandler,
                      public comm::ReportListener,
                      public ipc::ClientHandler::Delegate {
 public:
  // The context-menu entry that opens the developer tools in debug mode.
  static constexpr int kDevToolsCommandId = 220;
  // The page is reloaded after the first kRenderReloadLosses renderer losses of the process;
  // losses up to kRenderReportLosses - 1 reach the host, later ones are only logged.
  static constexpr int kRenderReloadLosses = 2;
  static constexpr int kRenderReportLosses = 20;
  static constexpr int kPluginCrashReloads = 30;

  explicit SimpleHandler(CefBrowserDelegate* delegate);
  ~SimpleHandler() override;

  // CefClient.
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return nullptr; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return nullptr; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefDisplayHandler.
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) override;
  void OnLoadingComplete(CefRefPtr<CefBrowser> browser) override;

  // CefLifeSpanHandler.
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame,
                     const CefString& target_url,
                     const CefString& target_frame_name,
                     CefLifeSpanHandler::WindowOpenDisposition target_disposition,
                     bool user_gesture,
                     const CefPopupFeatures& popupFeatures,
                     CefWindowInfo& windowInfo,
                     CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings,
                     CefRefPtr<CefDictionaryValue>& extra_info,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefKeyboardHandler.
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                     const CefKeyEvent& event,
                     CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;
  bool OnKeyEvent(CefRefPtr<CefBrowser> browser,
                  const CefKeyEvent& event,
                  CefEventHandle os_event) override;

  // CefContextMenuHandler.
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params,
                            int command_id,
                            EventFlags event_flags) override;

  // CefLoadHandler.
  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   ErrorCode errorCode,
                   const CefString& errorText,
                   const CefString& failedUrl) override;

  // CefSetCookieCallback: the completion of cookie writes; nothing to do.
  void OnComplete(bool success) override {}

  // CefRequestHandler.
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      bool is_navigation,
      bool is_download,
      const CefString& request_initiator,
      bool& disable_default_handling) override {
    return this;
  }
  bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                          cef_errorcode_t cert_error,
                          const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info,
                          CefRefPtr<CefRequestCallback> callback) override;
  void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

  // CefResourceRequestHandler (IO thread).
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                   CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override;

  // CefDownloadHandler.
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // comm::ReportListener (any thread; posts to the UI thread).
  void OnReportInfoUpdated(double total_memory,
                           double os_cpu,
                           double os_memory,
                           double total_cpu,
                           double total_memory_used) override;

  // ipc::ClientHandler::Delegate (the extension connection's threads).
  void OnSeparationProcessCrash() override;
  void OnDisableSeparationProcess() override;

  // Shared operations.
  CefRefPtr<CefBrowser> GetMainBrowser();
  bool IsBrowserClosing() const { return closing_; }
  void CloseAllBrowsers(bool force_close);
  void ReleaseDelegate();
  void NotifyCreated(CefRefPtr<CefBrowser> browser);
  bool SendProcessMessageToFirstBrowser(CefProcessId target_process,
                                        CefRefPtr<CefProcessMessage> message);
  void OpenDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& inspect_element_at);
  bool GpuIsInBlackList();
  // Whether the adapter text (entries separated by ";") is black-listed by |blacklist|:
  // every entry must occur in it; an empty text is not.
  static bool AdaptersInBlackList(const std::string& adapters, const std::string& blacklist);

  // View operations (the browser view forwards them).
  int GetCurrentBrowser();
  bool LoadURL(const CefString& url);
  bool back();
  bool forward();
  bool CanGoBack();
  bool CanGoForward();
  bool refresh();
  void copy();
  void paste();
  bool appClickClose();
  bool appStateChanged(const std::string& state);
  bool V8HandlerExecute(const std::string& name, CefRefPtr<CefListValue> args);
  void ExecuteJavaScript(int unused, const std::string& script);
  void Logout();
  void ClearCache();

  // Test side: the view's browsers and the handler's state.
  const std::vector<CefRefPtr<CefBrowser>>& browsers() const { return browsers_; }
  int main_browser_id() const { return main_browser_id_; }
  bool fullscreen() const { return fullscreen_; }
  CefBrowserDelegate* delegate() const { return delegate_; }
  // The process-wide loss counters (they never reset while the process lives).
  static int RenderLossCount();
  static int PluginCrashCount();
  static void ResetCountersForTesting();

 private:
  // Sends "stopRtc" for |browser_id| to the extension process.
  void StopRtc(int browser_id);

  // Renderer process messages (simple_handler_messages.cc and friends). Each gets the
  // sending browser, the source process, the message and the handled flag.
  void onMsgUpdateCheck(CefRefPtr<CefBrowser> browser,
                        CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message,
                        bool& handled);
  void onMsgSetCookie(CefRefPtr<CefBrowser> browser,
                      CefProcessId source_process,
                      CefRefPtr<CefProcessMessage> message,
                      bool& handled);
  void onMsgGetAllCookies(CefRefPtr<CefBrowser> browser,
                          CefProcessId source_process,
                          CefRefPtr<CefProcessMessage> message,
                          bool& handled);
  void onMsgClearCookie(CefRefPtr<CefBrowser> browser,
                        CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message,
                        bool& handled);
  void onMsgCaptureScreen(CefRefPtr<CefBrowser> browser,
                          CefProcessId source_process,
                          CefRefPtr<CefProcessMessage> message,
                          bool& handled);
  void onMsgCaptureWnd(CefRefPtr<CefBrowser> browser,
                       CefProcessId source_process,
                       CefRefPtr<CefProcessMessage> message,
                       bool& handled);
  void onMsgLogout(CefRefPtr<CefBrowser> browser,
                   CefProcessId source_process,
                   CefRefPtr<CefProcessMessage> message,
                   bool& handled);
  void onMsgLoginSuccess(CefRefPtr<CefBrowser> browser,
                         CefProcessId source_process,
                         CefRefPtr<CefProcessMessage> message,
                         bool& handled);
  void onMsgShowErrPage(CefRefPtr<CefBrowser> browser,
                        CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message,
                        bool& handled);
  void onMsgSetWinSize(CefRefPtr<CefBrowser> browser,
                       CefProcessId source_process,
                       CefRefPtr<CefProcessMessage> message,
                       bool& handled);
  void onMsgLogToFile(CefRefPtr<CefBrowser> browser,
                      CefProcessId source_process,
                      CefRefPtr<CefProcessMessage> message,
                      bool& handled);
  void onMsgOnPageChange(CefRefPtr<CefBrowser> browser,
                         CefProcessId source_process,
                         CefRefPtr<CefProcessMessage> message,
                         bool& handled);
  void onMsgSetUID(CefRefPtr<CefBrowser> browser,
                   CefProcessId source_process,
                   CefRefPtr<CefProcessMessage> message,
                   bool& handled);
  void onMsgNewTab(CefRefPtr<CefBrowser> browser,
                   CefProcessId source_process,
                   CefRefPtr<CefProcessMessage> message,
                   bool& handled);
  void onMsgCloseApp(CefRefPtr<CefBrowser> browser,
                     CefProcessId source_process,
                     CefRefPtr<CefProcessMessage> message,
                     bool& handled);
  void onMsgEnterWebClass(CefRefPtr<CefBrowser> browser,
                          CefProcessId source_process,
                          CefRefPtr<CefProcessMessage> message,
                          bool& handled);
  void onMsgCrashFlash(CefRefPtr<CefBrowser> browser,
                       CefProcessId source_process,
                       CefRefPtr<CefProcessMessage> message,
                       bool& handled);
  void onMsgDownloadFile(CefRefPtr<CefBrowser> browser,
                         CefProcessId source_process,
                         CefRefPtr<CefProcessMessage> message,
                         bool& handled);
  void onMsgDownloadCancel(CefRefPtr<CefBrowser> browser,
                           CefProcessId source_process,
                           CefRefPtr<CefProcessMessage> message,
                           bool& handled);
  void onMsgLogoutGoogleAccount(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message,
                                bool& handled);
  void onMsgSetAssetsIntercept(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled);
  void onMsglogoutRedirect(CefRefPtr<CefBrowser> browser,
                           CefProcessId source_process,
                           CefRefPtr<CefProcessMessage> message,
                           bool& handled);
  void onMsgSetTitle(CefRefPtr<CefBrowser> browser,
                     CefProcessId source_process,
                     CefRefPtr<CefProcessMessage> message,
                     bool& handled);
  void onMsgCheckUpdate(CefRefPtr<CefBrowser> browser,
                        CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message,
                        bool& handled);
  void onMsgStartUpdate(CefRefPtr<CefBrowser> browser,
                        CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message,
                        bool& handled);
  void onMsgCancelUpdate(CefRefPtr<CefBrowser> browser,
                         CefProcessId source_process,
                         CefRefPtr<CefProcessMessage> message,
                         bool& handled);
  void onMsgClearCache(CefRefPtr<CefBrowser> browser,
                       CefProcessId source_process,
                       CefRefPtr<CefProcessMessage> message,
                       bool& handled);
  void onMsgOpenClassV2(CefRefPtr<CefBrowser> browser,
                        CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message,
                        bool& handled);
  void onMsgJsWindowClose(CefRefPtr<CefBrowser> browser,
                          CefProcessId source_process,
                          CefRefPtr<CefProcessMessage> message,
                          bool& handled);
  void onMsgExtensionCallMethod(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message,
                                bool& handled);
  void onMsgDisableGpu(CefRefPtr<CefBrowser> browser,
                       CefProcessId source_process,
                       CefRefPtr<CefProcessMessage> message,
                       bool& handled);

  CefBrowserDelegate* delegate_ = nullptr;
  std::vector<CefRefPtr<CefBrowser>> browsers_;
  int32_t main_browser_id_ = 0;
  bool closing_ = false;
  // A close asked for before the first browser existed (its view closed while the browser
  // was still being created): that browser closes as soon as it is created.
  bool close_before_created_ = false;
  bool close_before_created_force_ = false;
  bool fullscreen_ = false;
  std::string current_page_;
  std::map<std::string, DownloadInfo> download_map_;
  // Written on the UI thread, read on the IO thread by GetResourceHandler.
  std::atomic<bool> assets_intercept_{false};
  CefRefPtr<client::UpdateCallbackImpl> update_callback_;
  CefRefPtr<ExtensionCallDispatcherHost> dispatcher_host_;
  // The usage report and the extension connection call this handler on their own threads,
  // possibly while its destructor waits to unregister it: their tasks for the UI thread
  // reach the handler through this link, never by a reference on a dying handler.
  const std::shared_ptr<comm::LiveLink<SimpleHandler>> live_link_ =
      std::make_shared<comm::LiveLink<SimpleHandler>>(this);

  // ---- Renderer messages and page downloads (simple_handler_messages.cc,
  // simple_handler_downloads.cc) ----
  // Sends the notice |name| (no arguments) to the first browser, on the UI thread.
  void NoticeToFirstBrowser(const char* name);
  // The engine's item id of each page download, by URL, from OnBeforeDownload until the
  // download ends: updates of any other item of that URL are not the page's.
  std::map<std::string, uint32_t> download_items_;
  // Page download requests so far: a finished download's check ends only its own record.
  uint64_t download_requests_ = 0;

  IMPLEMENT_REFCOUNTING(SimpleHandler);
};
