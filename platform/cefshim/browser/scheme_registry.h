// Custom schemes: the names registered with QtWebEngine before the profile exists
// (CefApp::OnRegisterCustomSchemes), the factories registered for them
// (CefRegisterSchemeHandlerFactory), and the adapter that serves a scheme request from a
// CefResourceHandler driven on the layer's IO thread. Qt lets a scheme job answer with a
// MIME type and a body only (or a redirect, or a failure); status and headers are dropped.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_scheme.h"

class QWebEngineProfile;

namespace cefshim {

class SchemeAdapter;

class SchemeRegistrarImpl : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, int options) override;
  // Registers the collected schemes with QtWebEngine (before any profile exists).
  void RegisterWithQt();

 private:
  std::vector<std::pair<std::string, int>> schemes_;
};

class SchemeRegistry {
 public:
  SchemeRegistry();
  ~SchemeRegistry();

  // UI thread: installs an adapter for every custom scheme on |profile|.
  void InstallOn(QWebEngineProfile* profile);
  // Stops serving (CefShutdown): requests still running fail.
  void Detach();

  // Any thread. Only custom schemes can be served; built-in ones answer false.
  bool RegisterFactory(const std::string& scheme,
                       const std::string& domain,
                       CefRefPtr<CefSchemeHandlerFactory> factory);
  bool ClearFactories();
  // IO thread: the factory for |scheme| and |host| (the domain's own, else the scheme's).
  CefRefPtr<CefSchemeHandlerFactory> Find(const std::string& scheme, const std::string& host);

 private:
  void InstallAdapter(const std::string& scheme);

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, CefRefPtr<CefSchemeHandlerFactory>> factories_;
  QWebEngineProfile* profile_ = nullptr;
  std::map<std::string, SchemeAdapter*> adapters_;
};

// Routed sub-resources: the URL of the layer's own scheme that serves |handler| for
// |request| once.
std::string AddRoute(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request);
// True (once) for a URL a routed handler redirected back to the network.
bool TakeBypass(const std::string& url);

}  // namespace cefshim
