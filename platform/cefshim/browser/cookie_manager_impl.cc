/*
 * Answers cookie reads from an in-memory mirror and sends cookie writes to both that mirror and
 * Qt's cookie store. The store's added and removed signals feed the mirror, and visits work on a
 * filtered, sorted copy of it. Public calls check their arguments on the calling thread, then do
 * the store and visitor work on the UI thread. One mutex guards the mirror and its order counter;
 * it is not recursive, so it is released before a visitor, a callback or the store is called.
 * After Detach the store pointer is null and the calls that need it answer false.
 */
#include "browser/cookie_manager_impl.h"

#include <QDateTime>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <algorithm>
#include <ctime>

#include "browser/context.h"
#include "common/cookie_match.h"

namespace cefshim {
namespace {

std::string Std(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Runs |task| on the UI thread: now when already there, else posted.
void OnUi(std::function<void()> task) {
  if (OnUiThread())
    task();
  else
    PostUi(std::move(task));
}

}  // namespace

CefCookie CookieFromQt(const QNetworkCookie& qc) {
  CefCookie c;
  c.name = Std(qc.name());
  c.value = Std(qc.value());
  c.domain = qc.domain().toStdString();
  // An empty path becomes "/", so a cookie gets the same mirror key whether or not Qt filled its
  // path in.
  c.path = qc.path().isEmpty() ? std::string("/") : qc.path().toStdString();
  c.secure = qc.isSecure() ? 1 : 0;
  c.httponly = qc.isHttpOnly() ? 1 : 0;
  // QNetworkCookie has no creation time, so the current one is stamped here; Put swaps it for the
  // earlier time when the cookie is already mirrored.
  c.creation.Now();
  c.last_access = c.creation;
  if (!qc.isSessionCookie() && qc.expirationDate().isValid()) {
    c.has_expires = 1;
    c.expires.SetTimeT(static_cast<time_t>(qc.expirationDate().toSecsSinceEpoch()));
  }
  return c;
}

QNetworkCookie CookieToQt(const CefCookie& c) {
  QNetworkCookie qc(QByteArray::fromStdString(c.name.ToString()),
                    QByteArray::fromStdString(c.value.ToString()));
  // Only a domain with a leading dot is copied: ".example.com" is set on the Qt cookie,
  // "example.com" is left out.
  const std::string domain = c.domain.ToString();
  // A host-only cookie leaves the domain empty; the store takes the origin's host.
  if (!domain.empty() && domain[0] == '.')
    qc.setDomain(QString::fromStdString(domain));
  qc.setPath(QString::fromStdString(c.path.ToString()));
  qc.setSecure(c.secure != 0);
  qc.setHttpOnly(c.httponly != 0);
  if (c.has_expires)
    qc.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires.GetTimeT(), Qt::UTC));
  return qc;
}

CookieManagerImpl::CookieManagerImpl(QWebEngineCookieStore* store) : store_(store) {
  // Both signals are connected before loadAllCookies, so cookies announced by the load reach the
  // mirror. With the store as context object, the handlers end with the store.
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                   [this](const QNetworkCookie& c) { OnAdded(c); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                   [this](const QNetworkCookie& c) { OnRemoved(c); });
  store->loadAllCookies();
}

void CookieManagerImpl::Detach() {
  // Disconnecting comes before the clearing below, or a late signal could fill the mirror again.
  // The null arguments drop every connection of the store's signals, not just the two made here.
  if (store_)
    QObject::disconnect(store_, nullptr, nullptr, nullptr);
  store_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  mirror_.clear();
}

void CookieManagerImpl::WhenLoaded(CefRefPtr<CefCompletionCallback> callback) {
  // Posted even when the caller is on the UI thread. |callback| is called without a check, so it
  // must not be null.
  PostUi([callback] { callback->OnComplete(); });
}

void CookieManagerImpl::OnAdded(const QNetworkCookie& cookie) {
  Put(CookieFromQt(cookie));
}

// Uses the same conversion as OnAdded, so both build the same key for a cookie; a key the mirror
// does not hold erases nothing.
void CookieManagerImpl::OnRemoved(const QNetworkCookie& cookie) {
  const CefCookie c = CookieFromQt(cookie);
  std::lock_guard<std::mutex> lock(mutex_);
  mirror_.erase(Key(c.name.ToString(), c.domain.ToString(), c.path.ToString()));
}

void CookieManagerImpl::Put(const CefCookie& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  Key key(cookie.name.ToString(), cookie.domain.ToString(), cookie.path.ToString());
  auto it = mirror_.find(key);
  if (it != mirror_.end()) {
    // A rewrite keeps the cookie's creation time and place.
    CefCookie updated = cookie;
    updated.creation = it->second.cookie.creation;
    it->second.cookie = updated;
    return;
  }
  // A cookie that was deleted and is set again counts as new: it takes the next number and sorts
  // behind others of equal path length.
  mirror_[key] = Entry{cookie, next_order_++};
}

std::vector<CefCookie> CookieManagerImpl::Select(const std::string& url,
                                                 bool url_only,
                                                 bool include_http_only) {
  const time_t now = time(nullptr);
  std::vector<const Entry*> picked;
  // Held until the return, because |picked| points into the mirror and the entries must not change
  // before they are copied. Erasing expired entries leaves those pointers valid, since a std::map
  // keeps its other nodes in place.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = mirror_.begin(); it != mirror_.end();) {
    // Expired cookies leave the mirror during any walk, even when the URL would not have matched
    // them.
    if (CookieIsExpired(it->second.cookie, now)) {
      it = mirror_.erase(it);
      continue;
    }
    const CefCookie& c = it->second.cookie;
    const bool wanted =
        !url_only || (CookieMatchesUrl(c, url) && (include_http_only || !c.httponly));
    if (wanted)
      picked.push_back(&it->second);
    ++it;
  }
  // The map iterates by name, domain and path, so the visiting order is made here: paths "/",
  // "/docs" and "/docs/a" have lengths 1, 5 and 7, which puts "/docs/a" first.
  std::stable_sort(picked.begin(), picked.end(), [](const Entry* a, const Entry* b) {
    const size_t pa = a->cookie.path.ToString().size();
    const size_t pb = b->cookie.path.ToString().size();
    if (pa != pb)
      return pa > pb;
    return a->order < b->order;
  });
  std::vector<CefCookie> result;
  for (const Entry* e : picked)
    result.push_back(e->cookie);
  return result;
}

// Works on its own copy without the lock, so the visitor may call back into the manager, and
// |total| stays the same while cookies are deleted. With no cookies the visitor is not called at
// all.
void CookieManagerImpl::Visit(std::vector<CefCookie> cookies, CefRefPtr<CefCookieVisitor> visitor) {
  const int total = static_cast<int>(cookies.size());
  for (int i = 0; i < total; ++i) {
    bool delete_cookie = false;
    const bool go_on = visitor->Visit(cookies[i], i, total, delete_cookie);
    // Deletion comes before the stop check, so a visitor can delete a cookie and end the visit in
    // the same call.
    if (delete_cookie)
      DeleteFromStore(cookies[i]);
    if (!go_on)
      break;
  }
}

void CookieManagerImpl::DeleteFromStore(const CefCookie& cookie) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mirror_.erase(Key(cookie.name.ToString(), cookie.domain.ToString(), cookie.path.ToString()));
  }
  if (!store_)
    return;
  std::string host = cookie.domain.ToString();
  if (!host.empty() && host[0] == '.')
    host.erase(0, 1);
  // The store deletes the named cookies it would send to |origin|: the address carries the
  // cookie's path, or a cookie below the root would stay in the store (and be sent).
  std::string path = cookie.path.ToString();
  if (path.empty() || path[0] != '/')
    path = "/";
  const QUrl origin(QString::fromStdString((cookie.secure ? "https://" : "http://") + host + path));
  store_->deleteCookie(CookieToQt(cookie), origin);
  if (cookie.domain.ToString().empty() || cookie.domain.ToString()[0] != '.') {
    // Host-only cookies are stored with the host as their domain.
    QNetworkCookie qc = CookieToQt(cookie);
    qc.setDomain(QString::fromStdString(host));
    store_->deleteCookie(qc, origin);
  }
}

void CookieManagerImpl::SetSupportedSchemes(const std::vector<CefString>& schemes,
                                            CefRefPtr<CefCompletionCallback> callback) {
  // Qt's store handles http(s) and ws(s) only; the call completes without change.
  if (callback)
    PostUi([callback] { callback->OnComplete(); });
}

bool CookieManagerImpl::VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) {
  if (!visitor || !store_)
    return false;
  CefRefPtr<CookieManagerImpl> self(this);
  OnUi([self, visitor] { self->Visit(self->Select(std::string(), false, true), visitor); });
  return true;
}

bool CookieManagerImpl::VisitUrlCookies(const CefString& url,
                                        bool includeHttpOnly,
                                        CefRefPtr<CefCookieVisitor> visitor) {
  // An empty URL is not valid to QUrl, so it is refused here, while DeleteCookies takes it to mean
  // every cookie.
  if (!visitor || !store_ || !QUrl(QString::fromStdString(url.ToString())).isValid())
    return false;
  CefRefPtr<CookieManagerImpl> self(this);
  const std::string target = url.ToString();
  OnUi([self, visitor, target, includeHttpOnly] {
    self->Visit(self->Select(target, true, includeHttpOnly), visitor);
  });
  return true;
}

bool CookieManagerImpl::SetCookie(const CefString& url,
                                  const CefCookie& cookie,
                                  CefRefPtr<CefSetCookieCallback> callback) {
  if (!store_)
    return false;
  CefCookie canonical = cookie;
  if (!CanonicalizeCookieForUrl(url, canonical))
    return false;
  canonical.creation.Now();
  canonical.last_access = canonical.creation;
  const QUrl origin(QString::fromStdString(url.ToString()));
  // The mirror is written before the store, on the calling thread, so a visit started right after
  // this call already finds the cookie. The store's own signal later goes through Put as a rewrite
  // if its key is the same.
  Put(canonical);
  CefRefPtr<CookieManagerImpl> self(this);
  OnUi([self, canonical, origin, callback] {
    if (self->store_)
      self->store_->setCookie(CookieToQt(canonical), origin);
    // True from SetCookie only means the cookie was accepted; the callback tells whether the store
    // was still attached when the task ran.
    if (callback)
      callback->OnComplete(self->store_ != nullptr);
  });
  return true;
}

bool CookieManagerImpl::DeleteCookies(const CefString& url,
                                      const CefString& cookie_name,
                                      CefRefPtr<CefDeleteCookiesCallback> callback) {
  if (!store_)
    return false;
  const std::string target = url.ToString();
  if (!target.empty() && !QUrl(QString::fromStdString(target)).isValid())
    return false;
  const std::string name = cookie_name.ToString();
  CefRefPtr<CookieManagerImpl> self(this);
  OnUi([self, target, name, callback] {
    int deleted = 0;
    // An empty URL clears everything and |name| is not looked at; with a URL, an empty |name|
    // matches each cookie Select returns.
    if (target.empty()) {
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        deleted = static_cast<int>(self->mirror_.size());
        self->mirror_.clear();
      }
      if (self->store_)
        self->store_->deleteAllCookies();
    } else {
      // Select returns copies and has released the lock, so DeleteFromStore can lock and erase
      // inside the loop. HttpOnly cookies are included.
      for (const CefCookie& c : self->Select(target, true, true)) {
        if (!name.empty() && c.name.ToString() != name)
          continue;
        self->DeleteFromStore(c);
        ++deleted;
      }
    }
    if (callback)
      callback->OnComplete(deleted);
  });
  return true;
}

bool CookieManagerImpl::FlushStore(CefRefPtr<CefCompletionCallback> callback) {
  if (!store_)
    return false;
  // The store writes through on its own; nothing is pending on the layer's side.
  if (callback)
    PostUi([callback] { callback->OnComplete(); });
  return true;
}

}  // namespace cefshim
