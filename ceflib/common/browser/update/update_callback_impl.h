// client::UpdateCallbackImpl: lets a lesson page drive updates. The browser handler makes one
// when its page first asks for a version check; it registers itself with the update driver
// (PageCore_UpdateInit), turns every update event into one "msg_updateInfo" process message
// to the page that asked last, and issues the follow-up commands the page flow needs: an
// exit after a version-latest answer, the install after a good download, the download once
// the worker is up, and the program's close (through the host's delegate on the UI thread)
// when the worker asks for it.
//
// The page message's one argument is a compact JSON object with one member named after the
// event: {"onDownloadProgress":{"speed":5,"totalSize":1000,"transSize":10}}.
//
// Threads: the update operations run on the driver's worker thread or the agent's event
// thread; SetBrowser, ReleaseDelegate and the page requests on the UI thread. The browser is
// swapped under a short lock, so an event reaches either the old or the new page.
#pragma once

#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>

#include "ceflib/common/browser/cef_browser_delegate.h"
#include "ceflib/common/browser/update_callback.h"
#include "include/cef_browser.h"

namespace client {

class UpdateCallbackImpl : public CefBaseRefCounted, public PQ::UpdateCallBack {
 public:
  // Registers with the update driver. When another callback is registered already, that
  // one stays and this object hears nothing (and does not release the driver) until that
  // one has gone: its next version check then registers it.
  UpdateCallbackImpl();
  // The registered callback releases the driver (PageCore_UpdateRelease) and leaves it ready
  // for the next registration (PageCore_ReInit).
  ~UpdateCallbackImpl() override;

  // UI thread: the page to tell and the host delegate of its view.
  void SetBrowser(CefRefPtr<CefBrowser> browser, CefBrowserDelegate* delegate);
  // UI thread: the view's delegate is going away (the handler forgets its delegate); no
  // delegate operation is called afterwards.
  void ReleaseDelegate();

  // The page's three requests. A version check first registers this object when no
  // callback is registered.
  void CheckNewVersion(bool manual);
  void StartUpdate(bool download);
  void CancelUpdate();

  bool IsRegistered() const { return registered_; }

  // PQ::UpdateCallBack
  void onNewVersion(const std::string& version,
                    const std::string& msg,
                    const std::string& strategy) override;
  void onVersionLatest(bool manual, const std::string& version, const std::string& msg) override;
  void onMsgError(const std::string& msg) override;
  void onUpdateError(const std::string& msg) override;
  void onDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) override;
  void onDownloadResult(const std::string& rst, const std::string& error) override;
  void onInstallProgress(int64_t step) override;
  void onInstallResult(const std::string& rst, const std::string& error) override;
  void onWorkerInited() override;
  void onExitApp(bool restart, bool reload) override;

 private:
  // The delegate as the UI thread sees it; shared with posted close requests, which may
  // run after this object is gone.
  struct DelegateSlot {
    std::mutex mutex;
    CefBrowserDelegate* delegate = nullptr;
  };

  // Registers with the driver unless registered already or another callback is.
  void Register();
  void Send(const char* event, const Json::Value& fields);
  // A download's or installation's end: |event| with the result and error when |rst| is
  // success (returns true), onUpdateError with the error otherwise.
  bool SendResult(const char* event, const std::string& rst, const std::string& error);

  std::mutex browser_mutex_;
  CefRefPtr<CefBrowser> browser_;
  std::shared_ptr<DelegateSlot> delegate_;
  bool registered_ = false;
  IMPLEMENT_REFCOUNTING(UpdateCallbackImpl);
};

}  // namespace client
