// Custom schemes: registration of the scheme names (CefApp::OnRegisterCustomSchemes) and
// the factories that make a resource handler per request.
#pragma once

#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"

class CefBrowser;
class CefFrame;

// Handed to CefApp::OnRegisterCustomSchemes; valid only during that call.
class CefSchemeRegistrar : public CefBaseScoped {
 public:
  // |options| are cef_scheme_options_t bits. False for a name already registered or not a
  // valid scheme name.
  virtual bool AddCustomScheme(const CefString& scheme_name, int options) = 0;
};

class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
 public:
  // Called on the IO thread; |browser| and |frame| are null for requests not tied to a page.
  virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                               CefRefPtr<CefFrame> frame,
                                               const CefString& scheme_name,
                                               CefRefPtr<CefRequest> request) = 0;
};

// |domain_name| limits the factory to one host of a standard scheme (empty: every host).
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name,
                                     const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();
