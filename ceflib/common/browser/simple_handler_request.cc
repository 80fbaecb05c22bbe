// SimpleHandler: resource routing, certificate errors, plug-in crashes and renderer losses.
#include <atomic>

#include "base/common/text.h"
#include "base/girder/tls_policy.h"
#include "ceflib/common/browser/cert_error_page.h"
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/net/custom_scheme.h"
#include "ceflib/common/browser/net/custom_scheme_local.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_parser.h"
#include "include/wrapper/cef_helpers.h"

namespace {

// The content hosts whose sub-resources go through the custom-scheme network path when the
// page asks for it (each entry is looked for anywhere in the request's host).
constexpr char kAssetDomains[] =
    "static.tutorly.example;assets.tutorly.example;media.tutorly.example;"
    "cdn.tutorly.example;res.tutorly.example";

// Matched case-sensitively as a substring of the whole URL, so the folder or host the font is
// requested from does not matter.
constexpr const char* kLocalFonts[] = {"FZLanTYJW-Zhun.TTF", "FZLanTYJW-Cu.TTF",
                                       "FZLanTYJW-Zhong.TTF"};

// Counted over every view of the process; touched on the UI thread only.
int g_render_losses = 0;
// Stops growing at kPluginCrashReloads, unlike g_render_losses, which goes on counting after the
// reloads have ended.
int g_plugin_crashes = 0;

// Gives an empty string when the browser or its main frame is missing, so callers can report the
// result without a check.
std::string MainFrameUrl(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? frame->GetURL().ToString() : std::string();
}

void LoadInMainFrame(CefRefPtr<CefBrowser> browser, const std::string& url) {
  if (CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr)
    frame->LoadURL(url);
}

}  // namespace

int SimpleHandler::RenderLossCount() {
  return g_render_losses;
}

int SimpleHandler::PluginCrashCount() {
  return g_plugin_crashes;
}

// The counts outlive every handler, so a test that skips this starts with the losses of the tests
// before it.
void SimpleHandler::ResetCountersForTesting() {
  g_render_losses = 0;
  g_plugin_crashes = 0;
}

// Picks a handler in two steps, fonts first and asset hosts second; nullptr leaves the request to
// the engine's normal loading.
CefRefPtr<CefResourceHandler> SimpleHandler::GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                                CefRefPtr<CefFrame> frame,
                                                                CefRefPtr<CefRequest> request) {
  CEF_REQUIRE_IO_THREAD();
  const std::string url = request->GetURL().ToString();
  // Tested before assets_intercept_ and the proxy, so the listed fonts get their handler whatever
  // those say. A font with another name falls through to the host test.
  if (request->GetResourceType() == RT_FONT_RESOURCE) {
    for (const char* font : kLocalFonts) {
      if (url.find(font) != std::string::npos) {
        util::DebugPrint("============>local font:%s", url.c_str());
        return new client::custom_scheme::ClientSchemeLocalHandler();
      }
    }
  }
  // All three must hold: interception asked for, no system proxy in use, and the cloud switch on.
  if (assets_intercept_ && !client::ClientContext::Get()->HasSystemProxy() &&
      ConfigCloud::GetInstance()->common().skein_config_enable) {
    CefURLParts parts;
    std::string host;
    if (CefParseURL(url, parts))
      host = parts.host.ToString();
    // A URL that does not parse leaves host empty and matches nothing. Keep the list free of empty
    // entries: find() with an empty text returns 0, which would match every host.
    for (const std::string& domain : util::SplitString(kAssetDomains, ";")) {
      if (!host.empty() && host.find(domain) != std::string::npos)
        return new client::custom_scheme::ClientSchemeHandler();
    }
  }
  return nullptr;
}

bool SimpleHandler::OnCertificateError(CefRefPtr<CefBrowser> browser,
                                       cef_errorcode_t cert_error,
                                       const CefString& request_url,
                                       CefRefPtr<CefSSLInfo> ssl_info,
                                       CefRefPtr<CefRequestCallback> callback) {
  CEF_REQUIRE_UI_THREAD();
  const std::string url = request_url.ToString();
  // Only the configured test host's self-signed certificate passes (its parsed host, and its
  // port when the setting names one); without one, nothing.
  util::LoadConfig();
  if (cert_error == ERR_CERT_AUTHORITY_INVALID && plat::Lower(url.substr(0, 8)) == "https://" &&
      girder::IsTlsInsecureUrl(url)) {
    callback->Continue(true);
    return true;
  }
  // Without SSL information or a certificate there is nothing to describe, so the request is
  // cancelled with no page from here. Returning false is what cancels it.
  CefRefPtr<CefX509Certificate> cert = ssl_info ? ssl_info->GetX509Certificate() : nullptr;
  if (cert) {
    pagecore::ShowErrorPage(browser->GetMainFrame(), url, cert_error,
                            pagecore::CertificateInfoHtml(cert, ssl_info->GetCertStatus()));
  }
  return false;
}

void SimpleHandler::OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) {
  CEF_REQUIRE_UI_THREAD();
  const std::string url = MainFrameUrl(browser);
  // The count is raised before the reload. With a limit of 3, crashes one to three reload the
  // page, and the fourth is reported but leaves the page as it is.
  if (g_plugin_crashes < kPluginCrashReloads) {
    ++g_plugin_crashes;
    LoadInMainFrame(browser, url);
  }
  util::SCString("cef_plugin_crashed", url);
}

void SimpleHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                              TerminationStatus status) {
  CEF_REQUIRE_UI_THREAD();
  StopRtc(browser->GetIdentifier());
  const std::string url = MainFrameUrl(browser);
  client::ClientContext::Get()->StopStartTimeReports();
  // Sent before the test for open browsers, so a renderer that ends during closing is still
  // reported, though it is not counted as a loss.
  util::SCString("app_render_terminate", std::to_string(static_cast<int>(status)));
  util::TuvoEvent("crash_app_subprocess_cef", util::MapToJson({{"name", "renderer"}}));
  if (browsers_.empty()) {
    util::SC("SimpleHandler::OnRenderProcessTerminated", "app has been closed");
    return;
  }
  // The count includes the current loss. With limits of 2 and 5, losses 1 and 2 reload the page, 3
  // and 4 go to the delegate, and from 5 on they are just logged.
  const int losses = ++g_render_losses;
  if (losses <= kRenderReloadLosses) {
    util::SCString("app_render_terminate_auto_restart", url);
    LoadInMainFrame(browser, url);
  } else if (losses < kRenderReportLosses) {
    // The pointer handed over belongs to the local url and is valid only during the call; a
    // delegate that needs the text later must copy it.
    if (delegate_)
      delegate_->OnRenderCrashed(url.c_str());
  } else {
    util::SCString("app_render_terminate_ignore", url);
  }
}
