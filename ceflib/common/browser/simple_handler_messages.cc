// SimpleHandler: the renderers' process messages. The dispatch compares the name with a fixed
// table and calls the handler of the first equal name; this file holds the handlers of every
// message that is not a cookie, capture or download message, the notices the browser sends
// to the first browser on its own (extension-process losses, usage figures), and the relay
// of extension calls to the IO thread.
#include <cstdarg>
#include <string>

#include "ceflib/common/browser/interface_callback.h"
#include "ceflib/common/browser/page_placement.h"
#include "ceflib/common/browser/page_text_rules.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/browser/update/update_callback_impl.h"
#include "ceflib/common/config.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/crash_user_info_file.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/page_view.h"
#include "ceflib/common/util/start_page.h"
#include "include/base/cef_logging.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"

namespace {

const char* FlagText(bool flag) {
  return flag ? "1" : "0";
}

// Argument |index| as text; empty when the list does not hold it.
std::string Arg(CefRefPtr<CefProcessMessage> message, size_t index) {
  return message->GetArgumentList()->GetString(index).ToString();
}

// Lets a handler tell an absent argument from one that is false or empty.
size_t ArgCount(CefRefPtr<CefProcessMessage> message) {
  return message->GetArgumentList()->GetSize();
}

// Without a browser or a main frame the load is quietly dropped.
void LoadInMainFrame(CefRefPtr<CefBrowser> browser, const std::string& url) {
  if (!browser)
    return;
  if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
    frame->LoadURL(url);
}

}  // namespace

// Looks the name up in the table and returns what the handler left in handled. Several handlers
// act on their message without setting it, among them onMsgLogout and onMsgNewTab, so a false
// result does not mean that nothing was done.
bool SimpleHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame,
                                             CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_UI_THREAD();
  if (!message)
    return false;
  using Handler = void (SimpleHandler::*)(CefRefPtr<CefBrowser>, CefProcessId,
                                          CefRefPtr<CefProcessMessage>, bool&);
  // Pairs a message name with the member function that serves it. The name is a bare pointer kept
  // in a static table, so it must point to text that lives as long as the process, such as a
  // literal or a constant.
  struct Route {
    const char* name;
    Handler handler;
  };
  // The order of comparison; the four names without a constant sit between the download
  // group and the update group.
  static const Route kRoutes[] = {
      {constants::kMsgUpdateCheck, &SimpleHandler::onMsgUpdateCheck},
      {constants::kMsgSetCookie, &SimpleHandler::onMsgSetCookie},
      {constants::kMsgGetAllCookies, &SimpleHandler::onMsgGetAllCookies},
      {constants::kMsgClearCookie, &SimpleHandler::onMsgClearCookie},
      {constants::kMsgCaptureScreen, &SimpleHandler::onMsgCaptureScreen},
      {constants::kMsgCaptureWnd, &SimpleHandler::onMsgCaptureWnd},
      {constants::kMsgLogout, &SimpleHandler::onMsgLogout},
      {constants::kMsgLoginSuccess, &SimpleHandler::onMsgLoginSuccess},
      {constants::kMsgShowErrPage, &SimpleHandler::onMsgShowErrPage},
      {constants::kMsgSetWinSize, &SimpleHandler::onMsgSetWinSize},
      {constants::kMsgLogToFile, &SimpleHandler::onMsgLogToFile},
      {constants::kMsgOnPageChange, &SimpleHandler::onMsgOnPageChange},
      {constants::kMsgSetUID, &SimpleHandler::onMsgSetUID},
      {constants::kMsgNewTab, &SimpleHandler::onMsgNewTab},
      {constants::kMsgCloseApp, &SimpleHandler::onMsgCloseApp},
      {constants::kMsgEnterWebClass, &SimpleHandler::onMsgEnterWebClass},
      {constants::kMsgCrashFlash, &SimpleHandler::onMsgCrashFlash},
      {constants::kMsgDownloadFile, &SimpleHandler::onMsgDownloadFile},
      {constants::kMsgDownloadCancel, &SimpleHandler::onMsgDownloadCancel},
      {"msg_logoutGoogleAccount", &SimpleHandler::onMsgLogoutGoogleAccount},
      {"msg_setAssetsIntercept", &SimpleHandler::onMsgSetAssetsIntercept},
      {"msg_logoutRedirect", &SimpleHandler::onMsglogoutRedirect},
      {"msg_setTitle", &SimpleHandler::onMsgSetTitle},
      {constants::kMsgCheckUpdate, &SimpleHandler::onMsgCheckUpdate},
      {constants::kMsgStartUpdate, &SimpleHandler::onMsgStartUpdate},
      {constants::kMsgCancelUpdate, &SimpleHandler::onMsgCancelUpdate},
      {constants::kMsgClearCache, &SimpleHandler::onMsgClearCache},
      {constants::kMsgOpenClassV2, &SimpleHandler::onMsgOpenClassV2},
      {constants::kMsgJsWindowClose, &SimpleHandler::onMsgJsWindowClose},
      {constants::kMsgExtensionCallMethod, &SimpleHandler::onMsgExtensionCallMethod},
      {constants::kMsgDisableGpu, &SimpleHandler::onMsgDisableGpu},
  };
  bool handled = false;
  const std::string name = message->GetName().ToString();
  for (const Route& route : kRoutes) {
    // Compares the text, not the pointers. The search ends at the first match, so a second entry
    // with the same name would never be reached.
    if (name == route.name) {
      (this->*route.handler)(browser, source_process, message, handled);
      return handled;
    }
  }
  // A name outside the table is noted in the debug output and returned as not handled.
  util::DebugPrint("cef unknown msg");
  return handled;
}

void SimpleHandler::onMsgUpdateCheck(CefRefPtr<CefBrowser> browser,
                                     CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message,
                                     bool& handled) {
  // Just acknowledges the message; the version check itself is started by onMsgCheckUpdate.
  handled = true;
}

void SimpleHandler::onMsgLogout(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message,
                                bool& handled) {
  // Loads the login page in the browser that sent the message; other open browsers stay where they
  // are. onMsglogoutRedirect is the variant in which the page may choose the address.
  LoadInMainFrame(browser, util::GetLoginUrl());
}

void SimpleHandler::onMsgLoginSuccess(CefRefPtr<CefBrowser> browser,
                                      CefProcessId source_process,
                                      CefRefPtr<CefProcessMessage> message,
                                      bool& handled) {
  // Logged only: neither the host nor the page gets an answer.
  util::SC("browser_OnLoginSucess", "");
}

void SimpleHandler::onMsgShowErrPage(CefRefPtr<CefBrowser> browser,
                                     CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message,
                                     bool& handled) {
  const std::string sender = Arg(message, 0);
  util::SCKeyValues("page_trigger",
                    {{"event_id", "browser_OnShowErrPage"}, {"message", ""}, {"sender", sender}});
  // The host hears of this through the same call as a real load error. The page's first argument
  // takes the place that the failed address has in OnLoadError.
  if (delegate_)
    delegate_->OnBrowserLoadError(browser->GetIdentifier(), sender.c_str());
}

void SimpleHandler::onMsgSetWinSize(CefRefPtr<CefBrowser> browser,
                                    CefProcessId source_process,
                                    CefRefPtr<CefProcessMessage> message,
                                    bool& handled) {
  // The page's size request is read and left alone: the host places its windows itself.
  message->GetArgumentList();
}

void SimpleHandler::onMsgLogToFile(CefRefPtr<CefBrowser> browser,
                                   CefProcessId source_process,
                                   CefRefPtr<CefProcessMessage> message,
                                   bool& handled) {
  // The page's text becomes one line of the engine's log, never several.
  LOG(INFO) << pagecore::SanitizePageLogLine(Arg(message, 0));
}

void SimpleHandler::onMsgOnPageChange(CefRefPtr<CefBrowser> browser,
                                      CefProcessId source_process,
                                      CefRefPtr<CefProcessMessage> message,
                                      bool& handled) {
  const std::string page = Arg(message, 0);
  // The old page must be saved before current_page_ is overwritten, because leaving "user" needs a
  // placement of its own below.
  const std::string previous = current_page_;
  current_page_ = page;
  const int work_width = util::GetWorkAreaWidth();
  const int work_height = util::GetWorkAreaHeight();
  // Only "home" is scaled to the width of the work area. Any other page goes back to level 0.0,
  // the engine's normal size, so the zoom of "home" does not carry over.
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
    host->SetZoomLevel(page == "home" ? pagecore::HomeZoomLevel(work_width) : 0.0);
  PageCore::IInterfaceCallback* callback = PageCore::GetCallback();
  // Going from "home" to "user" sends the user placement, and from "user" to "home" the leaving
  // one. A change between two other pages, say "home" to "list", sends none, so the window stays
  // as it is. A repeated "user" sends the user placement again.
  if (page == "user") {
    // The full-screen client width is the work area's width on this platform.
    const pagecore::PagePlacement p =
        pagecore::UserPagePlacement(work_width, work_height, work_width);
    if (callback)
      callback->OnPageChange(p.x, p.y, p.width, p.height, p.min_width, p.min_height);
  } else if (previous == "user") {
    const pagecore::PagePlacement p = pagecore::LeaveUserPagePlacement(work_width, work_height);
    if (callback)
      callback->OnPageChange(p.x, p.y, p.width, p.height, p.min_width, p.min_height);
  }
  // Sent on each page change, with or without a new placement. fullscreen_ is not touched here; it
  // follows the engine's own OnFullscreenModeChange.
  if (delegate_)
    delegate_->OnFullscreenChange(false);
}

void SimpleHandler::onMsgSetUID(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message,
                                bool& handled) {
  const std::string uid = Arg(message, 0);
  util::SetUID(uid);
  // This call is not given the uid, so it has to come after SetUID if the new value is to be
  // visible to it.
  util::SetCrashKeys();
  // The uid is passed on unchecked in all three calls, so an empty argument replaces the earlier
  // uid with empty text.
  comm::CrashUserInfoFile::GetInstance()->SetUid(uid);
}

void SimpleHandler::onMsgNewTab(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message,
                                bool& handled) {
  // Four arguments are required although only the first and the third are read: a message with
  // three is ignored, even if both of those are present.
  if (ArgCount(message) < 4)
    return;
  const std::string url = Arg(message, 0);
  const std::string title = Arg(message, 2);
  PageCore::IInterfaceCallback* callback = PageCore::GetCallback();
  // The call goes to the global callback, and delegate_ serves only as the sign that the host is
  // still attached: after ReleaseDelegate no tab is requested. The pointers refer to local
  // strings, so they are valid only until the call returns.
  if (delegate_ && callback)
    callback->OnNewTab(url.c_str(), title.c_str());
}

void SimpleHandler::onMsgCloseApp(CefRefPtr<CefBrowser> browser,
                                  CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message,
                                  bool& handled) {
  PageCore::IInterfaceCallback* callback = PageCore::GetCallback();
  // Leaves the closing to the host; no browser is closed here.
  if (delegate_ && callback)
    callback->OnCloseApp();
}

void SimpleHandler::onMsgEnterWebClass(CefRefPtr<CefBrowser> browser,
                                       CefProcessId source_process,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled) {
  // The count is not checked, because an absent argument simply reads as empty text. A message
  // with three arguments therefore still reaches the host, with the last four texts empty. The
  // third, texts[2], is the class id that is also stored for crash reports.
  std::string texts[7];
  for (size_t i = 0; i < 7; ++i)
    texts[i] = Arg(message, i);
  // A crash report from now on names the class.
  comm::CrashUserInfoFile::GetInstance()->SetCid(texts[2]);
  PageCore::IInterfaceCallback* callback = PageCore::GetCallback();
  if (delegate_ && callback) {
    // The texts are handed over in the order of the message. They live in the local array, so the
    // pointers end with this method.
    callback->OnEnterWebClass(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                              texts[3].c_str(), texts[4].c_str(), texts[5].c_str(),
                              texts[6].c_str());
  }
}

void SimpleHandler::onMsgCrashFlash(CefRefPtr<CefBrowser> browser,
                                    CefProcessId source_process,
                                    CefRefPtr<CefProcessMessage> message,
                                    bool& handled) {
  // The engine has no plug-in process to crash; the address loads like any other.
  LoadInMainFrame(browser, "chrome://ppapiflashcrash/");
}

void SimpleHandler::onMsgSetAssetsIntercept(CefRefPtr<CefBrowser> browser,
                                            CefProcessId source_process,
                                            CefRefPtr<CefProcessMessage> message,
                                            bool& handled) {
  util::SC("SimpleHandler::onMsgSetAssetsIntercept", "");
  // Without an argument the current setting stays as it was, and the message still counts as
  // handled.
  if (ArgCount(message) >= 1) {
    const bool intercept = message->GetArgumentList()->GetBool(0);
    assets_intercept_ = intercept;
    util::SC("SimpleHandler::onMsgSetAssetsIntercept", FlagText(intercept));
  }
  handled = true;
}

void SimpleHandler::onMsglogoutRedirect(CefRefPtr<CefBrowser> browser,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message,
                                        bool& handled) {
  util::SC("SimpleHandler::onMsglogoutRedirect", "");
  std::string url;
  if (ArgCount(message) >= 1) {
    url = Arg(message, 0);
    util::SCString("SimpleHandler::onMsglogoutRedirect", pagecore::SanitizePageLogLine(url));
  }
  // Covers both a message without an argument and one whose address is empty: either way the
  // default page is loaded.
  if (url.empty())
    url = util::GetDefaultUrl();
  LoadInMainFrame(browser, url);
  handled = true;
}

void SimpleHandler::onMsgSetTitle(CefRefPtr<CefBrowser> browser,
                                  CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message,
                                  bool& handled) {
  CEF_REQUIRE_UI_THREAD();
  // Uses the same host call as OnTitleChange, so the host cannot tell a title set by message from
  // the document's own.
  if (ArgCount(message) >= 1 && delegate_)
    delegate_->OnTitleChange(browser->GetIdentifier(), Arg(message, 0).c_str());
}

void SimpleHandler::onMsgCheckUpdate(CefRefPtr<CefBrowser> browser,
                                     CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message,
                                     bool& handled) {
  util::SC("SimpleHandler::onMsgCheckUpdate", "");
  // A message without the flag counts as a check that was not asked for by hand.
  bool manual = false;
  if (ArgCount(message) >= 1) {
    manual = message->GetArgumentList()->GetBool(0);
    util::SC("SimpleHandler::onMsgCheckUpdate", FlagText(manual));
  }
  // Created at the first check and then kept, so that a later start or cancel works on the same
  // object.
  if (!update_callback_)
    update_callback_ = new client::UpdateCallbackImpl();
  // Set again for each check, since another browser may be asking this time and delegate_ may have
  // been released. It comes before CheckNewVersion so that the check starts with the current pair.
  update_callback_->SetBrowser(browser, delegate_);
  update_callback_->CheckNewVersion(manual);
  handled = true;
}

void SimpleHandler::onMsgStartUpdate(CefRefPtr<CefBrowser> browser,
                                     CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message,
                                     bool& handled) {
  // Stays false when the message carries no flag, and StartUpdate is then still called.
  bool download = false;
  if (ArgCount(message) >= 1) {
    download = message->GetArgumentList()->GetBool(0);
    util::SC("SimpleHandler::onMsgStartUpdate", FlagText(download));
  }
  util::SC("SimpleHandler::onMsgStartUpdate", "");
  // Until a first onMsgCheckUpdate has created the object there is nothing to start. The message
  // is reported as handled all the same.
  if (update_callback_)
    update_callback_->StartUpdate(download);
  handled = true;
}

void SimpleHandler::onMsgCancelUpdate(CefRefPtr<CefBrowser> browser,
                                      CefProcessId source_process,
                                      CefRefPtr<CefProcessMessage> message,
                                      bool& handled) {
  util::SC("SimpleHandler::onMsgCancelUpdate", "");
  // As with the start, a cancel before any check does nothing and still counts as handled.
  if (update_callback_)
    update_callback_->CancelUpdate();
  handled = true;
}

void SimpleHandler::onMsgClearCache(CefRefPtr<CefBrowser> browser,
                                    CefProcessId source_process,
                                    CefRefPtr<CefProcessMessage> message,
                                    bool& handled) {
  util::SC("SimpleHandler::onMsgClearCache", "");
  // The clearing is left to the host; with the delegate gone, the message has no effect beyond the
  // log line.
  if (delegate_)
    delegate_->OnClearCache();
  handled = true;
}

void SimpleHandler::onMsgOpenClassV2(CefRefPtr<CefBrowser> browser,
                                     CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message,
                                     bool& handled) {
  const size_t count = ArgCount(message);
  // A short message gets an extra line but is not turned away. With the single argument "5" the
  // log shows "args_count < 3 1" and then "type=5, classid=, url=".
  if (count < 3)
    util::SCString("browser_onMsgOpenClassV2", "args_count < 3 " + std::to_string(count));
  util::SCString("browser_onMsgOpenClassV2",
                 pagecore::SanitizePageLogLine("type=" + Arg(message, 0) + ", classid=" +
                                               Arg(message, 1) + ", url=" + Arg(message, 2)));
}

void SimpleHandler::onMsgJsWindowClose(CefRefPtr<CefBrowser> browser,
                                       CefProcessId source_process,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled) {
  util::SC("SimpleHandler::onMsgJsWindowClose", "");
  // Only the host is told; the browser itself is not closed here, and handled keeps its false
  // value.
  if (delegate_)
    delegate_->OnWindowClose();
}

void SimpleHandler::onMsgExtensionCallMethod(CefRefPtr<CefBrowser> browser,
                                             CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message,
                                             bool& handled) {
  // Without a dispatcher the call is dropped and the message stays unhandled.
  if (!dispatcher_host_)
    return;
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  // The arguments are not passed in list order: texts 1, 2 and 3 come first and the integer at 0
  // follows them. They are taken out here, on the UI thread, so the IO thread does not need the
  // message. The browser id goes along to tell which browser made the call.
  dispatcher_host_->PostExtensionCallOnIoThread(
      args->GetString(1).ToString(), args->GetString(2).ToString(), args->GetString(3).ToString(),
      args->GetInt(0), message->GetName().ToString(), browser->GetIdentifier());
  handled = true;
}

void SimpleHandler::onMsgDisableGpu(CefRefPtr<CefBrowser> browser,
                                    CefProcessId source_process,
                                    CefRefPtr<CefProcessMessage> message,
                                    bool& handled) {
  bool disable = false;
  if (ArgCount(message) >= 1) {
    disable = message->GetArgumentList()->GetBool(0);
    util::SC("SimpleHandler::onMsgDisableGpu", FlagText(disable));
  }
  util::SC("SimpleHandler::onMsgDisableGpu", "");
  // The host is called even when the flag is missing, and then gets false. The same message can
  // thus ask for the GPU to be disabled or not.
  if (delegate_)
    delegate_->OnDisableGpu(disable);
  handled = true;
}

void SimpleHandler::OnSeparationProcessCrash() {
  // Can run on one of the connection's threads; NoticeToFirstBrowser makes the switch to the UI
  // thread.
  NoticeToFirstBrowser(constants::kMsgSeparationProcessCrash);
}

void SimpleHandler::OnDisableSeparationProcess() {
  NoticeToFirstBrowser(constants::kMsgDisableSeparationProcess);
}

void SimpleHandler::NoticeToFirstBrowser(const char* name) {
  // The browser list belongs to the UI thread; the connection calls from its own threads.
  if (!CefCurrentlyOn(TID_UI)) {
    // The task takes a copy of live_link_ and not a reference to the handler, so a queued notice
    // does not prolong the handler's life; the destructor cuts the link. Only the pointer in name
    // is copied, so callers must pass text that outlives the task, as the constants used above do.
    CefPostTask(TID_UI, [link = live_link_, name] {
      link->Run([name](SimpleHandler* self) { self->NoticeToFirstBrowser(name); });
    });
    return;
  }
  // With no browser open the notice is lost, while the video tag setting below is switched off
  // regardless.
  SendProcessMessageToFirstBrowser(PID_RENDERER, CefProcessMessage::Create(name));
  comm::BrowserUseReport::GetInstance()->SetVideoTagRender(false);
}

void SimpleHandler::OnReportInfoUpdated(double total_memory,
                                        double os_cpu,
                                        double os_memory,
                                        double total_cpu,
                                        double total_memory_used) {
  if (!CefCurrentlyOn(TID_UI)) {
    // The figures are captured by value, as the caller's stack is gone when the task runs. The
    // inner lambda must reach members through self: naming one directly would capture this and
    // bypass the link.
    CefPostTask(TID_UI, [=, link = live_link_] {
      link->Run([=](SimpleHandler* self) {
        self->OnReportInfoUpdated(total_memory, os_cpu, os_memory, total_cpu, total_memory_used);
      });
    });
    return;
  }
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(constants::kMsgReportInfoUpdated);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  // The position is the only label a figure has in the message, so this order is part of the
  // format: total_memory is at 0 and total_memory_used at 4. A new figure belongs at the end, and
  // the loop bound has to grow with it.
  const double figures[] = {total_memory, os_cpu, os_memory, total_cpu, total_memory_used};
  for (size_t i = 0; i < 5; ++i)
    args->SetDouble(i, figures[i]);
  // Goes to the oldest open browser only; with none open, these figures are dropped.
  SendProcessMessageToFirstBrowser(PID_RENDERER, message);
}
