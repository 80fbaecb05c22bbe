// The client of the browser layer's end-to-end tests: it records what every handler hears
// (life span, loads, display, keys, requests, certificates, downloads, process messages) and
// routes two sub-resources to handlers of its own. UI thread, but for the Router's list,
// which the IO thread fills while a page loads.
#pragma once

#include <QKeyEvent>
#include <algorithm>
#include <string>
#include <vector>

#include "browser/tests/layer_test_support.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_download_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_request_handler.h"
#include "include/cef_resource_request_handler.h"

namespace layertest {

// Answers sub-resource requests for the client and notes what was asked, in one object shared by
// all its requests. TestClient hands itself out for every other handler interface, so each
// callback appends to plain public fields that a test polls with WaitFor. Its browser list grows
// when a browser is created and shrinks just before it closes, which is how the shared start and
// stop helpers learn that a browser is up or gone.
class Router : public CefResourceRequestHandler {
 public:
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                   CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override {
    const std::string url = request->GetURL().ToString();
    asked.push_back(url);
    // The match is on a substring, so an address with a query such as "/routed.js?v=1" is answered
    // here too.
    if (url.find("/routed.js") != std::string::npos)
      return new TextResource("document.title = 'routed';", "application/javascript");
    // Passing the request's own address as the fallback makes TextResource redirect to it and
    // never serve the empty body.
    if (url.find("/fallback.js") != std::string::npos)
      return new TextResource("", "application/javascript", url);
    // A null handler leaves the request to the normal network load.
    return nullptr;
  }
  // No lock guards this list, so read it on another thread only when no load can still be adding
  // to it.
  std::vector<std::string> asked;  // IO thread while a page loads
  IMPLEMENT_REFCOUNTING(Router);
};

// ---------------------------------------------------------------------------------------
// The client: records what every handler hears.

class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefDisplayHandler,
                   public CefKeyboardHandler,
                   public CefRequestHandler,
                   public CefDownloadHandler {
 public:
  // Every getter returns this same object, so all handler references share one count and the
  // client must be created with new.
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }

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
                     bool* no_javascript_access) override {
    // Recorded before the decision, so a blocked popup is listed too.
    popup_urls.push_back(target_url.ToString());
    popup_dispositions.push_back(target_disposition);
    // True cancels the popup, false lets it open; the out parameters stay as they came in either
    // way.
    return block_popups;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    // Once one call comes on another thread the flag stays false, whatever later calls do.
    ui_thread_ok &= CefCurrentlyOn(TID_UI);
    browsers.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    do_close.push_back(browser->GetIdentifier());
    // False lets the close go on in the default way, which leads to OnBeforeClose.
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    before_close.push_back(browser->GetIdentifier());
    // IsSame compares the browsers themselves, not the pointers to them. The erase drops the
    // reference held since OnAfterCreated and invalidates the iterator, so the loop has to stop
    // there.
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        browsers.erase(it);
        break;
      }
    }
  }

  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override {
    // Sub-frames are recorded as well as the main frame, so a page with one iframe can add two
    // entries.
    load_starts.push_back(frame->GetURL().ToString());
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
    load_ends.push_back({frame->GetURL().ToString(), status});
  }
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   ErrorCode errorCode,
                   const CefString& errorText,
                   const CefString& failedUrl) override {
    // The failed address is kept, not the frame's, because the frame may still be showing another
    // page.
    load_errors.push_back({failedUrl.ToString(), errorCode});
  }

  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override {
    titles.push_back(title.ToString());
  }
  void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) override {
    progress_values.push_back(progress);
  }
  void OnLoadingComplete(CefRefPtr<CefBrowser> browser) override { ++loads_complete; }

  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                     const CefKeyEvent& event,
                     CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override {
    key_events.push_back(event);
    // False passes the key on, so recording it doesn't keep it from the page.
    return false;
  }

  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      bool is_navigation,
      bool is_download,
      const CefString& request_initiator,
      bool& disable_default_handling) override {
    // Navigations, sub-resources and downloads all get the same router, so its list covers them
    // together in the order they were asked.
    return router;
  }

  bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                          cef_errorcode_t cert_error,
                          const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info,
                          CefRefPtr<CefRequestCallback> callback) override {
    cert_errors.push_back(cert_error);
    // An error that comes without a certificate adds no subject, so the two certificate lists need
    // not match index by index.
    if (ssl_info && ssl_info->GetX509Certificate())
      cert_subjects.push_back(
          ssl_info->GetX509Certificate()->GetSubject()->GetCommonName().ToString());
    // Lets the load go on despite the certificate error; returning true then tells the caller that
    // the callback carries the answer.
    callback->Continue(true);
    return true;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override {
    terminations.push_back(status);
  }

  void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    suggested_names.push_back(suggested_name.ToString());
    // Saves to the path the test has set, without a dialog, so that path must be in place before
    // the download starts.
    callback->Continue(download_path, false);
  }
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback> callback) override {
    ++download_updates;
    download_original_url = item->GetOriginalUrl().ToString();
    // The final update of a finished download adds no speed, so there can be fewer speeds than
    // updates.
    if (item->IsInProgress())
      download_speeds.push_back(item->GetCurrentSpeed());
    // A cancelled download never gets here and leaves the flag false. The flag is set first, but a
    // test waiting on the same thread can't look until the callback has returned, so it sees path
    // and size as well.
    if (item->IsComplete()) {
      download_complete = true;
      download_full_path = item->GetFullPath().ToString();
      download_received = item->GetReceivedBytes();
    }
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // Holding the reference keeps the message readable after the callback returns.
    messages.push_back(message);
    return true;
  }

  // Starts true, so it proves something only once a browser has been created.
  bool ui_thread_ok = true;
  bool block_popups = false;
  CefRefPtr<Router> router = new Router;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<std::string> popup_urls;
  std::vector<int> popup_dispositions;
  // Identifiers rather than references, so recording a close doesn't keep the browser alive.
  std::vector<int> do_close, before_close;
  std::vector<std::string> load_starts;
  std::vector<std::pair<std::string, int>> load_ends;
  std::vector<std::pair<std::string, int>> load_errors;
  std::vector<std::string> titles;
  std::vector<double> progress_values;
  int loads_complete = 0;
  std::vector<CefKeyEvent> key_events;
  std::vector<int> cert_errors;
  std::vector<std::string> cert_subjects;
  std::vector<int> terminations;
  std::string download_path;
  std::vector<std::string> suggested_names;
  int download_updates = 0;
  std::string download_original_url, download_full_path;
  int64_t download_received = 0;
  std::vector<int64_t> download_speeds;  // of the updates while in progress
  // Nothing here resets it, so a test that starts a second download with the same client must
  // clear it first.
  bool download_complete = false;
  std::vector<CefRefPtr<CefProcessMessage>> messages;
  IMPLEMENT_REFCOUNTING(TestClient);
};

}  // namespace layertest
