/*
 * Forwards CEF's static entry points to one backend object registered for the process.
 * SetBrowserBackend has to run before them: with no backend set, each returns false or null
 * instead of crashing.
 */
#include "include/cefshim/backend.h"

#include <atomic>

namespace cefshim {
namespace {
std::atomic<BrowserBackend*> g_backend{nullptr};
}  // namespace

// Swaps in one atomic step and returns the previous backend, so a caller can put it back or
// dispose of it. Nothing is deleted here, and passing null unregisters the backend.
BrowserBackend* SetBrowserBackend(BrowserBackend* backend) {
  return g_backend.exchange(backend);
}

BrowserBackend* GetBrowserBackend() {
  return g_backend.load();
}

}  // namespace cefshim

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient> client,
                                   const CefString& url,
                                   const CefBrowserSettings& settings,
                                   CefRefPtr<CefDictionaryValue> extra_info,
                                   CefRefPtr<CefRequestContext> request_context) {
  // Read once into a local, here and in the functions below, so the null check and the call use
  // the same pointer even if another thread swaps the backend in between.
  auto* backend = cefshim::GetBrowserBackend();
  return backend &&
         backend->CreateBrowser(windowInfo, client, url, settings, extra_info, request_context);
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefDictionaryValue> extra_info,
    CefRefPtr<CefRequestContext> request_context) {
  auto* backend = cefshim::GetBrowserBackend();
  if (!backend)
    return nullptr;
  return backend->CreateBrowserSync(windowInfo, client, url, settings, extra_info, request_context);
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  auto* backend = cefshim::GetBrowserBackend();
  // Without a backend the callback is dropped without being run, so null is the caller's only sign
  // of failure.
  return backend ? backend->GetGlobalCookieManager(callback) : nullptr;
}

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  auto* backend = cefshim::GetBrowserBackend();
  return backend ? backend->GetGlobalRequestContext() : nullptr;
}

CefRefPtr<CefURLRequest> CefURLRequest::Create(CefRefPtr<CefRequest> request,
                                               CefRefPtr<CefURLRequestClient> client,
                                               CefRefPtr<CefRequestContext> request_context) {
  auto* backend = cefshim::GetBrowserBackend();
  // A missing request or client is refused here, before the backend sees it; the request context
  // is passed on even when null.
  if (!backend || !request || !client)
    return nullptr;
  return backend->CreateURLRequest(request, client, request_context);
}

bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name,
                                     const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
  auto* backend = cefshim::GetBrowserBackend();
  // The && calls the backend only when there is one, so false means either no backend or a refusal
  // by it.
  return backend && backend->RegisterSchemeHandlerFactory(scheme_name, domain_name, factory);
}

bool CefClearSchemeHandlerFactories() {
  auto* backend = cefshim::GetBrowserBackend();
  return backend && backend->ClearSchemeHandlerFactories();
}
