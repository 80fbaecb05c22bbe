#include "ceflib/common/browser/cef_manager.h"

#include <cstdlib>
#include <ctime>

#include "ceflib/common/browser/cef_settings_builder.h"
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/net/custom_scheme.h"
#include "ceflib/common/browser/simple_app.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/page_view.h"
#include "ceflib/common/util/start_page.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_app.h"
#include "include/cefshim/browser_options.h"

CCefManager::CCefManager() = default;
CCefManager::~CCefManager() = default;

CCefManager& CCefManager::operator=(const CCefManager& other) {
  init_count_ = other.init_count_;
  return *this;
}

CCefManager& CCefManager::getInstance() {
  static CCefManager instance;
  return instance;
}

void CCefManager::initializeCef(void* instance) {
  const int64_t start_ms = static_cast<int64_t>(util::NowMs());
  util::SCString("app_start", util::GetConfigVersion());
  CefEnableHighDPISupport();
  if (++init_count_ > 1)
    return;

  // The engine's children find the crash folder here; set before any of them starts.
  const std::string crash_folder = util::GetCacheDirA() + "/crash";
  setenv("CHROME_CRASHPAD_PIPE_NAME", crash_folder.c_str(), 1);

  // Which https pages get PCBridge besides the lesson schemes and the program's own files.
  cefshim::SetBridgeHosts(util::GetBridgeHosts());
  // The one host whose certificate errors the engine may let through (the HTTP clients'
  // setting is made where the configuration is read).
  cefshim::SetTlsInsecureHost(util::GetConfigString("tls_insecure_host"));

  CefMainArgs args(0, nullptr);
  CefRefPtr<SimpleApp> app(new SimpleApp());
  CefSettings settings;
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  pagecore::BuildEngineSettings(local, &settings);
  CefInitialize(args, settings, app.get(), nullptr);
  util::SC("CefInitialize end", "");

  client::custom_scheme::RegisterSchemeHandlerFactory();
  client::ClientContext* context = client::ClientContext::Get();
  context->SetBrowserStartTime(start_ms);
  if (pagecore::ShouldRegisterDevice(context->GetDeviceId(), util::GetConfigVersion(),
                                     util::GetInstallVersion())) {
    context->RegisterDevice();
  }
  util::SetCrashKeys();
}

void CCefManager::uninitializeCef() {
  if (--init_count_ > 0)
    return;
  util::SCEvent("app_end", "");
  ConfigCloud::GetInstance()->SaveCache();
  CefShutdown();
}

void CCefManager::runMessageLoop() {
  CefRunMessageLoop();
}

void CCefManager::quitMessageLoop() {
  CefQuitMessageLoop();
}

void CCefManager::SetShellOpenUrl(std::string url) {
  util::SetShellOpenUrl(url);
}
