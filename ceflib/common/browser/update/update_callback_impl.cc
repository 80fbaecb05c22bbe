#include "ceflib/common/browser/update/update_callback_impl.h"

#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/browser/update/update_driver.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/process.h"
#include "include/cef_process_message.h"
#include "include/wrapper/cef_closure_task.h"

namespace client {
namespace {

constexpr char kSuccess[] = "SUCCESS";

// The page reads 32-bit integers: the low 32 bits of the value, as a signed number.
Json::Value Low32(int64_t value) {
  return Json::Value(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

}  // namespace

UpdateCallbackImpl::UpdateCallbackImpl() : delegate_(std::make_shared<DelegateSlot>()) {
  Register();
}

UpdateCallbackImpl::~UpdateCallbackImpl() {
  // Only the registered callback may end the driver's run: another view's object going away
  // must not cut the registered page off. The driver is left ready to start again, so the
  // page of a view that stays can register and check once this one has gone.
  if (registered_) {
    PageCore_UpdateRelease();
    PageCore_ReInit();
  }
  ReleaseDelegate();
  std::lock_guard<std::mutex> lock(browser_mutex_);
  browser_ = nullptr;
}

void UpdateCallbackImpl::SetBrowser(CefRefPtr<CefBrowser> browser, CefBrowserDelegate* delegate) {
  {
    std::lock_guard<std::mutex> lock(browser_mutex_);
    browser_ = browser;
  }
  std::lock_guard<std::mutex> lock(delegate_->mutex);
  delegate_->delegate = delegate;
}

void UpdateCallbackImpl::ReleaseDelegate() {
  std::lock_guard<std::mutex> lock(delegate_->mutex);
  delegate_->delegate = nullptr;
}

void UpdateCallbackImpl::Register() {
  if (registered_)
    return;
  PageCore_UpdateInit(this);
  UpdateDriver& driver = UpdateDriver::getInstance();
  registered_ = driver.IsInited() && driver.GetCallback() == this;
}

void UpdateCallbackImpl::CheckNewVersion(bool manual) {
  // The view whose callback was registered may have gone since this one was made.
  Register();
  PageCore_UpdateCheckNewVersion(manual);
}

void UpdateCallbackImpl::StartUpdate(bool download) {
  DeleteOldShortcut();
  if (download)
    PageCore_UpdateDownloadStart();
  else
    PageCore_UpdateStart();
}

void UpdateCallbackImpl::CancelUpdate() {
  util::SC("UpdateCallbackImpl::CancelUpdate", "");
  PageCore_UpdateExit();
  std::lock_guard<std::mutex> lock(browser_mutex_);
  browser_ = nullptr;
}

void UpdateCallbackImpl::Send(const char* event, const Json::Value& fields) {
  Json::Value outer(Json::objectValue);
  outer[event] = fields;
  CefRefPtr<CefBrowser> browser;
  {
    std::lock_guard<std::mutex> lock(browser_mutex_);
    browser = browser_;
  }
  if (!browser)
    return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(constants::kMsgUpdateInfo);
  message->GetArgumentList()->SetString(0, util::JsonToCompactText(outer));
  util::SendProcessMessage(browser, PID_RENDERER, message);
}

void UpdateCallbackImpl::onNewVersion(const std::string& version,
                                      const std::string& msg,
                                      const std::string& strategy) {
  Json::Value fields(Json::objectValue);
  fields["version"] = version;
  fields["msg"] = msg;
  fields["strategy"] = strategy;
  Send("onNewVersion", fields);
}

void UpdateCallbackImpl::onVersionLatest(bool manual,
                                         const std::string& version,
                                         const std::string& msg) {
  Json::Value fields(Json::objectValue);
  fields["version"] = version;
  fields["msg"] = msg;
  fields["manual"] = manual;
  Send("onVersionLatest", fields);
  PageCore_UpdateExit();
}

void UpdateCallbackImpl::onMsgError(const std::string& msg) {
  Json::Value fields(Json::objectValue);
  fields["error"] = msg;
  Send("onMsgError", fields);
}

void UpdateCallbackImpl::onUpdateError(const std::string& msg) {
  Json::Value fields(Json::objectValue);
  fields["error"] = msg;
  Send("onUpdateError", fields);
}

void UpdateCallbackImpl::onDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) {
  Json::Value fields(Json::objectValue);
  fields["totalSize"] = Low32(totalSize);
  fields["transSize"] = Low32(transSize);
  fields["speed"] = Low32(speed);
  Send("onDownloadProgress", fields);
}

void UpdateCallbackImpl::onDownloadResult(const std::string& rst, const std::string& error) {
  if (SendResult("onDownloadResult", rst, error))
    PageCore_UpdateInstallThenRun();
}

void UpdateCallbackImpl::onInstallProgress(int64_t step) {
  Json::Value fields(Json::objectValue);
  fields["step"] = Low32(step);
  Send("onInstallProgress", fields);
}

void UpdateCallbackImpl::onInstallResult(const std::string& rst, const std::string& error) {
  SendResult("onInstallResult", rst, error);
}

bool UpdateCallbackImpl::SendResult(const char* event,
                                    const std::string& rst,
                                    const std::string& error) {
  if (rst != kSuccess) {
    onUpdateError(error);
    return false;
  }
  Json::Value fields(Json::objectValue);
  fields["result"] = rst;
  fields["error"] = error;
  Send(event, fields);
  return true;
}

void UpdateCallbackImpl::onWorkerInited() {
  PageCore_UpdateDownloadStart();
}

void UpdateCallbackImpl::onExitApp(bool, bool) {
  // The host is told on its UI thread, and only while the view's delegate is alive: the
  // view may have been destroyed since this object was pointed at it.
  std::shared_ptr<DelegateSlot> slot = delegate_;
  CefPostTask(TID_UI, [slot] {
    CefBrowserDelegate* delegate = nullptr;
    {
      std::lock_guard<std::mutex> lock(slot->mutex);
      delegate = slot->delegate;
    }
    // Not under the lock: the host may destroy the view from inside the call, which
    // releases the delegate on this same thread.
    if (delegate)
      delegate->OnCloseAppRequest();
  });
}

}  // namespace client
