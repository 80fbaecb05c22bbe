// CefCookieManager over the profile's QWebEngineCookieStore. Qt's store only announces
// changes, so the layer keeps a mirror of every cookie it has heard of (from the store's
// load and change signals and from its own writes); visiting reads the mirror, so a visit
// made on the UI thread has seen every cookie before it returns.
#pragma once

#include <QNetworkCookie>
#include <QPointer>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "include/cef_cookie.h"

class QWebEngineCookieStore;

namespace cefshim {

class CookieManagerImpl : public CefCookieManager {
 public:
  // UI thread; connects to |store| and asks it to load every stored cookie.
  explicit CookieManagerImpl(QWebEngineCookieStore* store);

  // Lets go of the store (CefShutdown); later calls do nothing and answer false.
  void Detach();
  // Runs |callback| on the UI thread once the store is set up.
  void WhenLoaded(CefRefPtr<CefCompletionCallback> callback);

  void SetSupportedSchemes(const std::vector<CefString>& schemes,
                           CefRefPtr<CefCompletionCallback> callback) override;
  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override;
  bool VisitUrlCookies(const CefString& url,
                       bool includeHttpOnly,
                       CefRefPtr<CefCookieVisitor> visitor) override;
  bool SetCookie(const CefString& url,
                 const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override;
  bool DeleteCookies(const CefString& url,
                     const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override;
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override;

 private:
  typedef std::tuple<std::string, std::string, std::string> Key;  // name, domain, path
  struct Entry {
    CefCookie cookie;
    int64_t order;  // insertion order, for a stable visiting order
  };

  void OnAdded(const QNetworkCookie& cookie);
  void OnRemoved(const QNetworkCookie& cookie);
  void Put(const CefCookie& cookie);
  // The cookies to visit, in the engine's order: longer paths first, then older first.
  std::vector<CefCookie> Select(const std::string& url, bool url_only, bool include_http_only);
  void Visit(std::vector<CefCookie> cookies, CefRefPtr<CefCookieVisitor> visitor);
  void DeleteFromStore(const CefCookie& cookie);

  QPointer<QWebEngineCookieStore> store_;
  std::mutex mutex_;
  std::map<Key, Entry> mirror_;
  int64_t next_order_ = 0;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

// Conversions between the two cookie forms.
CefCookie CookieFromQt(const QNetworkCookie& cookie);
QNetworkCookie CookieToQt(const CefCookie& cookie);

}  // namespace cefshim
