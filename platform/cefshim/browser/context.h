// The browser layer's process-wide state between CefInitialize and CefShutdown: the
// settings, the application, the one QWebEngineProfile, the IO thread, the live browsers
// and the pieces installed on the profile. Everything here is created and destroyed on the
// UI thread (the Qt GUI thread); the few members read elsewhere say so.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_impl.h"
#include "browser/cookie_manager_impl.h"
#include "browser/io_thread.h"
#include "browser/ui_thread.h"
#include "include/cef_app.h"
#include "include/cef_base.h"

class QApplication;
class QWebEngineProfile;
class QWebEnginePage;
class QObject;

namespace cefshim {

class DownloadTracker;
class SchemeRegistry;
class RendererLinks;

// Settings taken from the command line switches of OnBeforeCommandLineProcessing that the
// profile and pages apply themselves (the rest become Chromium flags).
struct PageSwitches {
  bool autoplay_without_gesture = false;
  bool grant_media_stream = false;
  bool allow_insecure_content = false;
  std::string accept_language;
};

class Context {
 public:
  // The live context; null before CefInitialize and after CefShutdown. UI thread only,
  // except where a member says otherwise.
  static Context* Get();

  Context();
  ~Context();

  bool Initialize(const CefMainArgs& args,
                  const CefSettings& settings,
                  CefRefPtr<CefApp> application);
  void Shutdown();

  const CefSettings& settings() const { return settings_; }
  CefRefPtr<CefApp> application() const { return application_; }
  QWebEngineProfile* profile() const { return profile_; }
  IoThread& io_thread() { return io_thread_; }
  const PageSwitches& page_switches() const { return page_switches_; }
  CefRefPtr<CookieManagerImpl> cookie_manager() const { return cookie_manager_; }
  SchemeRegistry* schemes() const { return schemes_.get(); }
  RendererLinks* renderer_links() const { return renderer_links_.get(); }
  DownloadTracker* downloads() const { return downloads_.get(); }
  bool shutting_down() const { return shutting_down_; }

  // Browsers: identifiers rise from 1 in creation order.
  int NextBrowserId() { return ++last_browser_id_; }
  void AddBrowser(BrowserImpl* browser);
  void RemoveBrowser(BrowserImpl* browser);
  CefRefPtr<BrowserImpl> FindBrowser(int id) const;
  CefRefPtr<BrowserImpl> FindBrowserByPage(const QWebEnginePage* page) const;
  std::vector<CefRefPtr<BrowserImpl>> Browsers() const;

  // The one host whose certificate errors a handler may let through (any thread).
  std::string TlsInsecureHost() const;

 private:
  void ApplyCommandLine();
  void RegisterSchemes();
  void CreateProfile();

  CefSettings settings_;
  CefRefPtr<CefApp> application_;
  std::unique_ptr<QApplication> own_application_;
  std::vector<std::string> own_argv_storage_;
  std::vector<char*> own_argv_;
  int own_argc_ = 0;
  QWebEngineProfile* profile_ = nullptr;
  IoThread io_thread_;
  PageSwitches page_switches_;
  CefRefPtr<CookieManagerImpl> cookie_manager_;
  std::unique_ptr<SchemeRegistry> schemes_;
  std::unique_ptr<RendererLinks> renderer_links_;
  std::unique_ptr<DownloadTracker> downloads_;
  QObject* key_filter_ = nullptr;
  // The layer's reference to each browser, held until OnBeforeClose has run.
  std::vector<CefRefPtr<BrowserImpl>> browsers_;
  int last_browser_id_ = 0;
  bool shutting_down_ = false;
};

}  // namespace cefshim
