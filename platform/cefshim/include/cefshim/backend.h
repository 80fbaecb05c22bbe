// The engine's static entry points (CefBrowserHost::CreateBrowser,
// CefCookieManager::GetGlobalManager, CefURLRequest::Create, CefRequestContext::
// GetGlobalContext, CefRegisterSchemeHandlerFactory) forward to one installed backend:
// the QtWebEngine layer installs itself in CefInitialize, the test fakes install theirs.
// Without a backend they answer false or null.
#pragma once

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_request_context.h"
#include "include/cef_scheme.h"
#include "include/cef_urlrequest.h"

namespace cefshim {

class BrowserBackend {
 public:
  virtual ~BrowserBackend() = default;
  virtual bool CreateBrowser(const CefWindowInfo& window_info,
                             CefRefPtr<CefClient> client,
                             const CefString& url,
                             const CefBrowserSettings& settings,
                             CefRefPtr<CefDictionaryValue> extra_info,
                             CefRefPtr<CefRequestContext> request_context) = 0;
  virtual CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& window_info,
                                                  CefRefPtr<CefClient> client,
                                                  const CefString& url,
                                                  const CefBrowserSettings& settings,
                                                  CefRefPtr<CefDictionaryValue> extra_info,
                                                  CefRefPtr<CefRequestContext> request_context) = 0;
  virtual CefRefPtr<CefCookieManager> GetGlobalCookieManager(
      CefRefPtr<CefCompletionCallback> callback) = 0;
  virtual CefRefPtr<CefRequestContext> GetGlobalRequestContext() = 0;
  virtual CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                                    CefRefPtr<CefURLRequestClient> client,
                                                    CefRefPtr<CefRequestContext> context) = 0;
  virtual bool RegisterSchemeHandlerFactory(const CefString& scheme_name,
                                            const CefString& domain_name,
                                            CefRefPtr<CefSchemeHandlerFactory> factory) = 0;
  virtual bool ClearSchemeHandlerFactories() = 0;
};

// Installs |backend| (not owned; null removes it). Answers the one it replaced.
BrowserBackend* SetBrowserBackend(BrowserBackend* backend);
BrowserBackend* GetBrowserBackend();

}  // namespace cefshim
