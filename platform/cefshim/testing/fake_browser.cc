/*
 * Fakes of a browser, its host and its main frame that run without an engine. Calls made on them
 * are recorded for a test to read, and the Fire methods play the engine's part by calling the
 * client's handlers directly, on the caller's thread except for resource requests. Closing runs
 * from the host's CloseBrowser through FinishClose to FireClose, which asks the client and then
 * sets closed_; from then on the browser hands out no frame. Loading a URL or starting a download
 * triggers no events, so the test fires those itself.
 */
#include "testing/fake_browser.h"

#include "include/cef_request_context.h"
#include "include/cef_task.h"
#include "testing/fake_engine.h"
#include "testing/fake_threads.h"

namespace cefshim {
namespace fakes {

// --------------------------------------------------------------------------- FakeFrame

FakeFrame::FakeFrame(FakeBrowser* browser, int64_t id, bool is_main)
    : browser_(browser), id_(id), is_main_(is_main) {}

// The visitor runs before this returns.
void FakeFrame::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  Record("GetSource");
  if (visitor)
    visitor->Visit(source_);
}

// Gives the same text as GetSource; no markup is stripped.
void FakeFrame::GetText(CefRefPtr<CefStringVisitor> visitor) {
  Record("GetText");
  if (visitor)
    visitor->Visit(source_);
}

// Only the URL counts: the method, headers and body are ignored, and the load shows up among the
// loaded URLs like any other.
void FakeFrame::LoadRequest(CefRefPtr<CefRequest> request) {
  if (request)
    LoadURL(request->GetURL());
}

// The frame's URL changes at once, but no handler hears of it; a test that needs the load events
// calls FireAddressChange, FireLoadStart and the like.
void FakeFrame::LoadURL(const CefString& url) {
  loaded_urls_.push_back(url.ToString());
  url_ = url;
}

// The code is kept, not run, and the script URL and line are not recorded.
void FakeFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int) {
  scripts_.push_back(code.ToString());
}

CefRefPtr<CefBrowser> FakeFrame::GetBrowser() {
  return browser_;
}

void FakeFrame::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  if (!message)
    return;
  // The record is built from a copy, so it does not share the sender's message object. Nothing is
  // delivered; FireProcessMessage is the way to bring a message in.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  sent_.push_back(SentMessage{
      target_process, new CefProcessMessage(copy->GetName(), copy->GetArgumentList(), true)});
}

// Forgets what was recorded but keeps the frame's state, such as its URL and source.
void FakeFrame::ClearRecords() {
  loaded_urls_.clear();
  scripts_.clear();
  sent_.clear();
  calls_.clear();
}

// --------------------------------------------------------------------- FakeBrowserHost

FakeBrowserHost::FakeBrowserHost(FakeBrowser* browser) : browser_(browser) {}

CefRefPtr<CefBrowser> FakeBrowserHost::GetBrowser() {
  return browser_;
}

// Forcing changes only the recorded text: the client's DoClose is asked either way. Once closing_
// is set, further calls are recorded and do nothing else. With hold_close_ the close stops
// halfway, until the test calls FinishClose.
void FakeBrowserHost::CloseBrowser(bool force_close) {
  Record(force_close ? "CloseBrowser(force)" : "CloseBrowser");
  if (closing_ || !browser_ || browser_->closed_)
    return;
  closing_ = true;
  if (!hold_close_)
    FinishClose();
}

// True means the browser is closed by the time this returns. It is false when the close is held or
// the client's DoClose took it over. A call on an open browser leaves two records, its own and
// that of CloseBrowser.
bool FakeBrowserHost::TryCloseBrowser() {
  Record("TryCloseBrowser");
  if (!browser_ || browser_->closed_)
    return true;
  CloseBrowser(false);
  return browser_->closed_;
}

void FakeBrowserHost::FinishClose() {
  if (browser_ && !browser_->closed_)
    browser_->FireClose();
}

void FakeBrowserHost::SetFocus(bool focus) {
  Record(focus ? "SetFocus(1)" : "SetFocus(0)");
  if (focus)
    ++focus_count_;
}

CefRefPtr<CefClient> FakeBrowserHost::GetClient() {
  return browser_ ? browser_->client_ : nullptr;
}

CefRefPtr<CefRequestContext> FakeBrowserHost::GetRequestContext() {
  return CefRequestContext::GetGlobalContext();
}

// std::to_string writes six decimals, so a level of 1.5 is recorded as "SetZoomLevel(1.500000)".
void FakeBrowserHost::SetZoomLevel(double zoomLevel) {
  Record("SetZoomLevel(" + std::to_string(zoomLevel) + ")");
  zoom_level_ = zoomLevel;
}

// Only recorded; a test carries the download on with FireBeforeDownload and FireDownloadUpdated.
void FakeBrowserHost::StartDownload(const CefString& url) {
  downloads_.push_back(url.ToString());
}

void FakeBrowserHost::ShowDevTools(const CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient> client,
                                   const CefBrowserSettings& settings,
                                   const CefPoint& inspect_element_at) {
  // Recorded before the check below, so a request made while the window is open counts too.
  devtools_requests_.push_back(DevToolsRequest{windowInfo, client, inspect_element_at});
  if (devtools_ && !static_cast<FakeBrowser*>(devtools_.get())->closed())
    return;  // an open DevTools window is focused, not opened twice
  FakeEngine* engine = browser_ ? browser_->engine_ : nullptr;
  // With an engine the window is one of its browsers; without one it is a lone browser with id -1.
  CefRefPtr<FakeBrowser> tools = engine ? engine->MakeBrowser(client, "devtools://devtools/", true)
                                        : CefRefPtr<FakeBrowser>(new FakeBrowser(-1, client, true));
  // Set before the client is told, so HasDevTools already answers true inside OnAfterCreated.
  devtools_ = tools.get();
  tools->FireAfterCreated();
}

// Closes the window through its own host, so its client gets the usual DoClose and OnBeforeClose.
// The reference is kept afterwards, which is why HasDevTools looks at closed() and not just at the
// pointer.
void FakeBrowserHost::CloseDevTools() {
  Record("CloseDevTools");
  if (devtools_) {
    CefRefPtr<FakeBrowser> tools = static_cast<FakeBrowser*>(devtools_.get());
    tools->fake_host()->CloseBrowser(false);
  }
}

bool FakeBrowserHost::HasDevTools() {
  return devtools_ && !static_cast<FakeBrowser*>(devtools_.get())->closed();
}

CefRefPtr<FakeBrowser> FakeBrowserHost::devtools_browser() const {
  return static_cast<FakeBrowser*>(devtools_.get());
}

void FakeBrowserHost::SendKeyEvent(const CefKeyEvent& event) {
  key_events_.push_back(event);
}

// ------------------------------------------------------------------------- FakeBrowser

FakeBrowser::FakeBrowser(int id, CefRefPtr<CefClient> client, bool is_popup, FakeEngine* engine)
    : id_(id), client_(client), is_popup_(is_popup), engine_(engine) {
  // The frame id derives from the browser id: browser 7 has main frame 7001. Widening to 64 bits
  // before multiplying keeps large ids from overflowing an int.
  main_frame_ = new FakeFrame(this, int64_t{id} * 1000 + 1, true);
  host_ = new FakeBrowserHost(this);
}

// The frame and host are reference-counted and may outlive the browser, while they were given only
// a plain pointer to it.
FakeBrowser::~FakeBrowser() {
  main_frame_->Detach();
  host_->Detach();
}

// Lets go of the clients and the DevTools window, which may in turn hold this browser and keep
// both alive in a cycle. Afterwards HandlerOf finds no handler here, so events reach nobody.
void FakeBrowser::DropReferences() {
  client_ = nullptr;
  host_->devtools_ = nullptr;
  for (auto& request : host_->devtools_requests_)
    request.client = nullptr;
}

bool FakeBrowser::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == id_;
}

// The main frame is the only one, and it is withheld once the browser has closed. The lookups by
// id and by name below follow the same rule.
CefRefPtr<CefFrame> FakeBrowser::GetMainFrame() {
  return closed_ ? nullptr : main_frame_;
}

CefRefPtr<CefFrame> FakeBrowser::GetFrame(int64_t identifier) {
  return !closed_ && identifier == main_frame_->GetIdentifier() ? main_frame_ : nullptr;
}

CefRefPtr<CefFrame> FakeBrowser::GetFrame(const CefString& name) {
  return !closed_ && name == main_frame_->GetName() ? main_frame_ : nullptr;
}

void FakeBrowser::GetFrameIdentifiers(std::vector<int64_t>& identifiers) {
  if (!closed_)
    identifiers.push_back(main_frame_->GetIdentifier());
}

void FakeBrowser::GetFrameNames(std::vector<CefString>& names) {
  if (!closed_)
    names.push_back(main_frame_->GetName());
}

namespace {
// Calls the given getter on the client. A missing client and a client without that handler both
// give null, so the Fire methods need a single check.
template <typename Handler, typename Getter>
CefRefPtr<Handler> HandlerOf(CefRefPtr<CefClient> client, Getter getter) {
  return client ? (client.get()->*getter)() : nullptr;
}
}  // namespace

void FakeBrowser::FireAfterCreated() {
  if (auto h = HandlerOf<CefLifeSpanHandler>(client_, &CefClient::GetLifeSpanHandler))
    h->OnAfterCreated(this);
}

void FakeBrowser::FireClose() {
  if (closed_)
    return;
  // A handler may drop the last other reference while it runs; this one keeps the object alive for
  // the lines after the calls.
  CefRefPtr<FakeBrowser> keep = this;
  auto h = HandlerOf<CefLifeSpanHandler>(client_, &CefClient::GetLifeSpanHandler);
  // True from DoClose means the client handles the close itself: the browser stays open, and a
  // later FireClose asks again.
  bool handled = h && h->DoClose(this);
  if (!handled) {
    // Called before closed_ is set, so the client can still reach the main frame inside
    // OnBeforeClose.
    if (h)
      h->OnBeforeClose(this);
    closed_ = true;
    main_frame_->Invalidate();
  }
}

CefRefPtr<FakeBrowser> FakeBrowser::FireBeforePopup(const CefString& target_url,
                                                    cef_window_open_disposition_t disposition,
                                                    bool user_gesture) {
  auto h = HandlerOf<CefLifeSpanHandler>(client_, &CefClient::GetLifeSpanHandler);
  // The popup starts with its opener's client, which OnBeforePopup may replace through the
  // reference. The window info, settings and extra info it fills in are not used afterwards.
  CefRefPtr<CefClient> popup_client = client_;
  CefWindowInfo window_info;
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extra_info;
  bool no_script_access = false;
  // True from the handler blocks the popup: no browser is made and the caller gets null.
  if (h && h->OnBeforePopup(this, main_frame_, target_url, CefString(), disposition, user_gesture,
                            CefPopupFeatures(), window_info, popup_client, settings, extra_info,
                            &no_script_access))
    return nullptr;
  CefRefPtr<FakeBrowser> popup =
      engine_ ? engine_->MakeBrowser(popup_client, target_url.ToString(), true)
              : CefRefPtr<FakeBrowser>(new FakeBrowser(-1, popup_client, true));
  popup->FireAfterCreated();
  return popup;
}

void FakeBrowser::FireTitleChange(const CefString& title) {
  if (auto h = HandlerOf<CefDisplayHandler>(client_, &CefClient::GetDisplayHandler))
    h->OnTitleChange(this, title);
}

void FakeBrowser::FireAddressChange(const CefString& url) {
  // Updated first, so a handler that asks the frame for its URL sees the new one.
  main_frame_->set_url(url);
  if (auto h = HandlerOf<CefDisplayHandler>(client_, &CefClient::GetDisplayHandler))
    h->OnAddressChange(this, main_frame_, url);
}

void FakeBrowser::FireFullscreenModeChange(bool fullscreen) {
  if (auto h = HandlerOf<CefDisplayHandler>(client_, &CefClient::GetDisplayHandler))
    h->OnFullscreenModeChange(this, fullscreen);
}

void FakeBrowser::FireLoadingProgressChange(double progress) {
  if (auto h = HandlerOf<CefDisplayHandler>(client_, &CefClient::GetDisplayHandler))
    h->OnLoadingProgressChange(this, progress);
}

void FakeBrowser::FireLoadingComplete() {
  if (auto h = HandlerOf<CefDisplayHandler>(client_, &CefClient::GetDisplayHandler))
    h->OnLoadingComplete(this);
}

void FakeBrowser::FireLoadingStateChange(bool is_loading) {
  // Set before the handler runs, and also when there is no handler.
  loading_ = is_loading;
  if (auto h = HandlerOf<CefLoadHandler>(client_, &CefClient::GetLoadHandler))
    h->OnLoadingStateChange(this, is_loading, can_go_back_, can_go_forward_);
}

void FakeBrowser::FireLoadStart(cef_transition_type_t transition) {
  if (auto h = HandlerOf<CefLoadHandler>(client_, &CefClient::GetLoadHandler))
    h->OnLoadStart(this, main_frame_, transition);
}

void FakeBrowser::FireLoadEnd(int http_status) {
  if (auto h = HandlerOf<CefLoadHandler>(client_, &CefClient::GetLoadHandler))
    h->OnLoadEnd(this, main_frame_, http_status);
}

void FakeBrowser::FireLoadError(cef_errorcode_t error,
                                const CefString& text,
                                const CefString& failed_url) {
  if (auto h = HandlerOf<CefLoadHandler>(client_, &CefClient::GetLoadHandler))
    h->OnLoadError(this, main_frame_, error, text, failed_url);
}

// The result says only whether OnPreKeyEvent consumed the key. OnKeyEvent follows just for keys it
// marked as shortcuts, and what that returns is ignored.
bool FakeBrowser::FireKeyEvent(const CefKeyEvent& event) {
  auto h = HandlerOf<CefKeyboardHandler>(client_, &CefClient::GetKeyboardHandler);
  if (!h)
    return false;
  bool is_shortcut = false;
  if (h->OnPreKeyEvent(this, event, nullptr, &is_shortcut))
    return true;
  if (is_shortcut)
    h->OnKeyEvent(this, event, nullptr);
  return false;
}

bool FakeBrowser::FireContextMenu(CefRefPtr<CefContextMenuParams> params,
                                  CefRefPtr<CefMenuModel> model,
                                  int command_id) {
  auto h = HandlerOf<CefContextMenuHandler>(client_, &CefClient::GetContextMenuHandler);
  if (!h)
    return false;
  // The handler edits the caller's model, so a test can inspect the menu afterwards.
  h->OnBeforeContextMenu(this, main_frame_, params, model);
  // An id of -1 stands for a menu closed without a choice. Any other id is sent as chosen, without
  // checking that the model contains it.
  if (command_id == -1)
    return false;
  return h->OnContextMenuCommand(this, main_frame_, params, command_id, EVENTFLAG_NONE);
}

CefRefPtr<CefResourceHandler> FakeBrowser::FireResourceRequest(CefRefPtr<CefRequest> request,
                                                               bool is_navigation) {
  auto h = HandlerOf<CefRequestHandler>(client_, &CefClient::GetRequestHandler);
  if (!h || !request)
    return nullptr;
  CefRefPtr<CefResourceHandler> result;
  // The lambda writes to result by reference, so it has to finish before RunAs returns. A null
  // result means no handler was offered for the request; disable_default is not looked at.
  auto run = [&] {
    bool disable_default = false;
    CefRefPtr<CefResourceRequestHandler> rh = h->GetResourceRequestHandler(
        this, main_frame_, request, is_navigation, false, CefString(), disable_default);
    if (rh)
      result = rh->GetResourceHandler(this, main_frame_, request);
  };
  RunAs(TID_IO, run);  // the engine asks on its IO thread
  return result;
}

bool FakeBrowser::FireCertificateError(cef_errorcode_t error,
                                       const CefString& url,
                                       CefRefPtr<CefSSLInfo> ssl_info,
                                       CefRefPtr<CefRequestCallback> callback) {
  auto h = HandlerOf<CefRequestHandler>(client_, &CefClient::GetRequestHandler);
  return h && h->OnCertificateError(this, error, url, ssl_info, callback);
}

void FakeBrowser::FirePluginCrashed(const CefString& plugin_path) {
  if (auto h = HandlerOf<CefRequestHandler>(client_, &CefClient::GetRequestHandler))
    h->OnPluginCrashed(this, plugin_path);
}

// Only notifies the client: the browser does not close and its frame stays valid.
void FakeBrowser::FireRenderProcessTerminated(cef_termination_status_t status) {
  if (auto h = HandlerOf<CefRequestHandler>(client_, &CefClient::GetRequestHandler))
    h->OnRenderProcessTerminated(this, status);
}

void FakeBrowser::FireBeforeDownload(CefRefPtr<CefDownloadItem> item,
                                     const CefString& suggested_name,
                                     CefRefPtr<CefBeforeDownloadCallback> callback) {
  if (auto h = HandlerOf<CefDownloadHandler>(client_, &CefClient::GetDownloadHandler))
    h->OnBeforeDownload(this, item, suggested_name, callback);
}

void FakeBrowser::FireDownloadUpdated(CefRefPtr<CefDownloadItem> item,
                                      CefRefPtr<CefDownloadItemCallback> callback) {
  if (auto h = HandlerOf<CefDownloadHandler>(client_, &CefClient::GetDownloadHandler))
    h->OnDownloadUpdated(this, item, callback);
}

// Goes to the client itself, not to one of its handlers. The message is rebuilt from a copy, as in
// SendProcessMessage, so the receiver does not get the caller's object. False means it was not
// handled, or that there was no client or message.
bool FakeBrowser::FireProcessMessage(CefRefPtr<CefProcessMessage> message, CefProcessId source) {
  if (!client_ || !message)
    return false;
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  CefRefPtr<CefProcessMessage> received =
      new CefProcessMessage(copy->GetName(), copy->GetArgumentList(), true);
  return client_->OnProcessMessageReceived(this, main_frame_, source, received);
}

}  // namespace fakes
}  // namespace cefshim
