// SimpleHandler: construction, the browser list, pop-ups, creation and closing.
#include <atomic>

#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "ceflib/common/browser/ipc/data_dispatch_browser.h"
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/browser/update/update_callback_impl.h"
#include "ceflib/common/cloud_control.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/flash_copy.h"
#include "ceflib/common/util/system_info.h"
#include "ceflib/common/util/text_time.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"

namespace {

const CloudSettings& Cloud() {
  return ConfigCloud::GetInstance()->common();
}

}  // namespace

// Subscribes the handler to the usage figures and, if the extension process comes up, to that
// connection's notices; the destructor undoes both.
SimpleHandler::SimpleHandler(CefBrowserDelegate* delegate) : delegate_(delegate) {
  comm::BrowserUseReport::GetInstance()->AddListener(this);
  if (Cloud().starttime_report_enable)
    client::ClientContext::Get()->SetFirstWebInitTime(static_cast<int64_t>(util::NowMs()));
  dispatcher_host_ = new ExtensionCallDispatcherHost();
  // The separate extension process runs only for the plain render type and an adapter the
  // cloud settings do not black-list; otherwise the connection is left alone.
  if (Cloud().separation_process_enable && Cloud().render_type == 0 && !GpuIsInBlackList()) {
    ipc::ClientHandlerBrowser* connection = ipc::ClientHandlerBrowser::GetInstance();
    // A failed Init switches the extension off explicitly and leaves this handler unregistered
    // with the connection.
    if (connection->Init()) {
      connection->SetExtensionEnabled(true);
      connection->AddDelegate(this);
    } else {
      connection->SetExtensionEnabled(false);
    }
  }
}

SimpleHandler::~SimpleHandler() {
  util::SC("~SimpleHandler", "");
  // Tasks posted by NoticeToFirstBrowser and OnReportInfoUpdated hold live_link_ instead of a
  // reference to the handler, so some may still be queued now. The link is cut before anything
  // else is taken down.
  live_link_->Cut();
  comm::BrowserUseReport::GetInstance()->RemoveListener(this);
  ipc::ClientHandlerBrowser::GetInstance()->RemoveDelegate(this);
}

// True only if each name in the semicolon-separated list occurs somewhere in the blacklist text.
// The test is a case-sensitive substring search: "GpuA;GpuB" against "GpuA,GpuC" gives false
// because GpuB is missing, while "GpuA" alone gives true. With no names the result is false, which
// leaves the extension process allowed.
bool SimpleHandler::AdaptersInBlackList(const std::string& adapters, const std::string& blacklist) {
  const std::vector<std::string> names = util::SplitString(adapters, ";");
  if (names.empty())
    return false;
  for (const std::string& name : names) {
    if (blacklist.find(name) == std::string::npos)
      return false;
  }
  return true;
}

bool SimpleHandler::GpuIsInBlackList() {
  const bool listed =
      AdaptersInBlackList(comm::GetSystemInfo().GetDisplayAdapter(), Cloud().gpu_blacklist);
  util::SCString("SimpleHandler::GpuIsInBlackList", listed ? "1" : "0");
  return listed;
}

// The oldest browser still open, as OnAfterCreated appends to the list. Once the first one closes,
// the next takes its place here, while main_browser_id_ keeps the old id.
CefRefPtr<CefBrowser> SimpleHandler::GetMainBrowser() {
  return browsers_.empty() ? nullptr : browsers_.front();
}

bool SimpleHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser,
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
                                  bool* no_javascript_access) {
  util::SCString("browser_OnBeforePopup", target_url.ToString());
  // Only a real pop-up gets a browser of its own (this handler as client); a new tab or
  // window loads in the page's own frame.
  if (target_disposition == WOD_NEW_POPUP)
    return false;
  if (frame)
    frame->LoadURL(target_url);
  // True stops the engine from creating a window, even when there was no frame to load the address
  // in.
  return true;
}

void SimpleHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  util::SCString("browser_OnAfterCreated", std::to_string(browser->GetIdentifier()));
  browsers_.push_back(browser);
  ipc::DataDispatchBrowser::GetInstance()->AddBrowser(browser);
  // Holds for the first browser, and again for one created after the list has emptied. The host
  // hears of no other creation, so pop-ups opened beside an existing browser go unannounced.
  if (browsers_.size() == 1) {
    main_browser_id_ = browser->GetIdentifier();
    NotifyCreated(browser);
  }
  static std::atomic<bool> flash_copied{false};
  // exchange returns the old value, so just one caller in the process sees false and starts the
  // copy.
  if (!flash_copied.exchange(true))
    util::CopyFlashPluginOnThread();
  // From here to the settings request, the steps run again for each browser created, not just the
  // first.
  const CloudSettings& cloud = Cloud();
  comm::BrowserUseReport::GetInstance()->SetConfig(cloud.use_report_enable,
                                                   cloud.use_report_sampling_interval,
                                                   cloud.use_report_report_interval);
  if (cloud.cloud_control_enable)
    CloudControl::Instance()->Start(cloud.cloud_control_request_interval);
  client::ClientContext* context = client::ClientContext::Get();
  // Install id 12 and device id 34 give "&iid=12&device_id=34".
  const std::string query = "&iid=" + std::to_string(context->GetInstallId()) +
                            "&device_id=" + std::to_string(context->GetDeviceId());
  ConfigCloud::GetInstance()->RequestSettings(query, ConfigCloud::kCommonKey, nullptr);
  // Carries out a CloseAllBrowsers call that came while the list was empty. The flag is cleared
  // first so that it closes one browser and not a later one as well.
  if (close_before_created_) {
    close_before_created_ = false;
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
      host->CloseBrowser(close_before_created_force_);
  }
}

void SimpleHandler::NotifyCreated(CefRefPtr<CefBrowser> browser) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<SimpleHandler> self(this);
    // The task holds a reference, so the handler lives until it has run.
    CefPostTask(TID_UI, [self, browser] { self->NotifyCreated(browser); });
    return;
  }
  if (delegate_)
    delegate_->OnBrowserCreated(browser->GetIdentifier());
}

bool SimpleHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  if (browsers_.size() == 1)
    closing_ = true;
  // The engine goes on with its own close of the browser and its window.
  return false;
}

void SimpleHandler::StopRtc(int browser_id) {
  if (!dispatcher_host_)
    return;
  // Takes the same route to the IO thread as a page's extension call. For browser 7 the text sent
  // is {"render_id":7}.
  dispatcher_host_->PostExtensionCallOnIoThread(
      "vela", "stopRtc", "{\"render_id\":" + std::to_string(browser_id) + "}", 1,
      constants::kMsgExtensionCallMethod, browser_id);
}

void SimpleHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  util::SCString("browser_OnBeforeClose", std::to_string(browser->GetIdentifier()));
  StopRtc(browser->GetIdentifier());
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    // Compared with IsSame, since two different CefBrowser pointers can stand for one browser. The
    // loop must end after erase, which invalidates the iterator.
    if ((*it)->IsSame(browser)) {
      browsers_.erase(it);
      break;
    }
  }
  ipc::DataDispatchBrowser::GetInstance()->RemoveBrowser(browser);
  // The host is told once, when the last browser goes, and gets the id of the first: if browser 1
  // opened pop-up 2 and closes before it, the id reported is still 1.
  if (delegate_ && browsers_.empty())
    delegate_->OnBrowserBeforeClose(main_browser_id_);
}

void SimpleHandler::CloseAllBrowsers(bool force_close) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<SimpleHandler> self(this);
    CefPostTask(TID_UI, [self, force_close] { self->CloseAllBrowsers(force_close); });
    return;
  }
  // With nothing to close yet, the request and its force flag are kept for OnAfterCreated.
  if (browsers_.empty()) {
    close_before_created_ = true;
    close_before_created_force_ = force_close;
    return;
  }
  // Closing changes the list.
  const std::vector<CefRefPtr<CefBrowser>> browsers = browsers_;
  for (const auto& browser : browsers) {
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
      host->CloseBrowser(force_close);
  }
}

void SimpleHandler::ReleaseDelegate() {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<SimpleHandler> self(this);
    CefPostTask(TID_UI, [self] { self->ReleaseDelegate(); });
    return;
  }
  // From here on the callbacks skip the host. A caller on another thread returns before this has
  // happened, because the work is only posted.
  delegate_ = nullptr;
  if (update_callback_)
    update_callback_->ReleaseDelegate();
}

bool SimpleHandler::SendProcessMessageToFirstBrowser(CefProcessId target_process,
                                                     CefRefPtr<CefProcessMessage> message) {
  // With no browser open the message is dropped, and the result is still true.
  if (!browsers_.empty())
    util::SendProcessMessage(browsers_.front(), target_process, message);
  return true;
}

void SimpleHandler::OpenDevTools(CefRefPtr<CefBrowser> browser,
                                 const CefPoint& inspect_element_at) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<SimpleHandler> self(this);
    CefPostTask(TID_UI, [self, browser, inspect_element_at] {
      self->OpenDevTools(browser, inspect_element_at);
    });
    return;
  }
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  if (!host)
    return;
  CefWindowInfo window_info;
  window_info.SetAsPopup(host->GetWindowHandle(), "DevTools");
  CefBrowserSettings settings;
  // Passing this handler as the client brings the tools window's events to these same callbacks.
  host->ShowDevTools(window_info, this, settings, inspect_element_at);
}
