// One browser of the layer: the CefBrowser and CefBrowserHost of a QWebEngineView and its
// QWebEnginePage, with its main frame (FrameImpl, frame_impl.h). Created on the UI thread. Methods
// that act on Qt run there: called from another thread they are posted to it. Getters (identifiers,
// frames, navigation state, window handle, zoom) may be called from any thread; off the UI
// thread they answer what the UI thread last saw.
#pragma once

#include <QPointer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser_state.h"
#include "browser/frame_impl.h"
#include "browser/page_script/page_script_host.h"
#include "browser/web_page.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_frame.h"

class QWidget;
class QWebEngineView;

namespace cefshim {

class BrowserImpl;
class BrowserView;
class WebPage;

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // Makes the view and page (or adopts |page|, for pop-ups) and places the view as
  // |window_info| says. Announces nothing; the caller follows with Announce().
  static CefRefPtr<BrowserImpl> Create(const CefWindowInfo& window_info,
                                       CefRefPtr<CefClient> client,
                                       const CefBrowserSettings& settings,
                                       WebPage* adopted_page,
                                       bool is_popup,
                                       CefRefPtr<BrowserImpl> opener);
  // OnAfterCreated, the renderer link, then the first URL when given.
  void Announce(const std::string& url);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return is_popup_; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  void SetFocus(bool focus) override;
  CefWindowHandle GetWindowHandle() override;
  CefWindowHandle GetOpenerWindowHandle() override { return opener_window_; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void StartDownload(const CefString& url) override;
  void ShowDevTools(const CefWindowInfo& windowInfo,
                    CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings,
                    const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override;
  bool IsWindowRenderingDisabled() override { return false; }
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override {}
  void NotifyMoveOrResizeStarted() override {}
  void SendKeyEvent(const CefKeyEvent& event) override;
  void ExitFullscreen(bool will_cause_resize) override;

  // Layer-internal, UI thread.
  WebPage* page() const { return page_; }
  BrowserView* view() const { return view_; }
  bool closing() const { return closing_; }
  bool closed() const { return state_.closed(); }
  // What getters on any thread read; the frame reads its validity and URL here.
  const BrowserState& state() const { return state_; }
  // The page script transport of this browser; lives as long as the browser.
  PageScriptHost* script_host() const { return script_host_.get(); }
  // The page asked to close (window.close or the end of its unload handlers).
  void OnPageCloseRequested();
  // Ends the browser now: OnBeforeClose, then views and page go. Used by the close
  // sequence, a lost parent window and CefShutdown.
  void FinishClose();
  // The renderer link's child went away; reported like a renderer crash.
  void OnRendererLost(int termination_status);
  // Delivers a message received from this browser's renderer (UI thread).
  void DeliverProcessMessage(CefRefPtr<CefProcessMessage> message);
  // The DevTools browser showing this browser's page went away.
  void DevToolsClosed() { devtools_ = nullptr; }
  void set_inspected(CefRefPtr<BrowserImpl> inspected) { inspected_ = inspected; }

 private:
  BrowserImpl(int id, CefRefPtr<CefClient> client, bool is_popup);
  ~BrowserImpl() override;
  void ConnectPage();
  CefRefPtr<CefLoadHandler> load_handler() const;
  CefRefPtr<CefDisplayHandler> display_handler() const;
  // The page's signals (UI thread).
  void OnPageLoadStarted();
  void OnPageLoadProgress(int progress);
  void OnPageLoadFinished(bool ok);
  void OnPageTitleChanged(const QString& title);
  void OnPageUrlChanged(const QUrl& url);
  void OnPageFullScreenRequested(QWebEngineFullScreenRequest request);
  void OnPageRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status);
  // At a load's end: releases the script contexts of the documents the load replaced when no
  // new main document has released them (one the page script did not run in). The check asks
  // the page, so the release follows shortly after the load's end.
  void ReleaseReplacedContexts();
  // Makes the page script transport and puts its script into the page.
  void InstallScriptHost();

  const int id_;
  CefRefPtr<CefClient> client_;
  const bool is_popup_;
  CefWindowHandle opener_window_ = 0;
  QPointer<BrowserView> view_;
  QPointer<WebPage> page_;
  // The top-level window the layer made for pop-ups without a parent (owned).
  QPointer<QWidget> own_window_;
  // The Qt widget given as parent, watched so that its loss forces a close.
  QPointer<QWidget> parent_widget_;
  // Runs |task| now when on the UI thread, else posts it there (with the browser kept
  // alive); true when it ran now.
  bool OnUi(std::function<void()> task);
  // UI thread: records the navigation state for callers on other threads.
  void NoteNavigationState();
  // UI thread: tells the pagehost that the main frame's load started, ended or failed.
  void SendLoadEvent(LinkLifecycle event);

  // What getters on other threads read; written on the UI thread.
  BrowserState state_;

  std::unique_ptr<PageScriptHost> script_host_;
  // Main-frame loads started, and the main documents the page script had opened in when the
  // last one started (UI thread).
  uint64_t loads_started_ = 0;
  uint64_t documents_at_load_start_ = 0;
  bool closing_ = false;
  bool close_forced_ = false;
  CefRefPtr<BrowserImpl> devtools_;
  CefRefPtr<BrowserImpl> inspected_;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cefshim
