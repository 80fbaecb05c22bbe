/*
 * Replaces the browser backend for as long as the engine object lives and puts the former one back
 * when it goes. Calls for browsers, cookies, the request context, URL requests and scheme
 * factories land here and are answered from memory or recorded for the test. Both creation paths
 * share one helper that makes and lists a browser; they differ in when the client hears
 * OnAfterCreated. URL requests stay pending until the test finishes them or someone cancels them.
 * Engines that overlap must be destroyed in reverse order of creation, because each keeps a plain
 * pointer to its predecessor.
 */
#include "testing/fake_engine.h"

#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"

namespace cefshim {
namespace fakes {
namespace {

// Shares the engine's cookie manager, so cookies set through the context and through the global
// manager end up in one store.
class FakeRequestContext : public CefRequestContext {
 public:
  explicit FakeRequestContext(CefRefPtr<FakeCookieManager> cookies) : cookies_(cookies) {}
  bool IsGlobal() override { return true; }
  CefString GetCachePath() override { return CefString(); }
  CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) override {
    if (callback)
      RunOnUiOrNow([callback] { callback->OnComplete(); });
    return cookies_;
  }

 private:
  CefRefPtr<FakeCookieManager> cookies_;
  IMPLEMENT_REFCOUNTING(FakeRequestContext);
};

}  // namespace

// ------------------------------------------------------------------------ FakeURLRequest

FakeURLRequest::FakeURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client)
    : request_(request), client_(client), response_(CefResponse::Create()) {}

// Does nothing once the request has finished, so canceled() stays false for a request that
// succeeded or failed first.
void FakeURLRequest::Cancel() {
  if (status_ != UR_IO_PENDING)
    return;
  // Set before Complete so that the client already sees it inside OnRequestComplete.
  canceled_ = true;
  Complete(UR_CANCELED, ERR_ABORTED);
}

void FakeURLRequest::Succeed(int http_status,
                             const std::string& body,
                             const CefResponse::HeaderMap& headers) {
  if (status_ != UR_IO_PENDING)
    return;
  // The response is filled in first: the client may read it during the data callbacks, and
  // Complete makes it read-only.
  response_->SetStatus(http_status);
  response_->SetHeaderMap(headers);
  response_->SetURL(request_->GetURL());
  CefRefPtr<CefURLRequest> self = this;
  // A body of "{}" gives one data call of 2 bytes and one progress call of 2 of 2. An empty body
  // skips both and goes straight to completion.
  if (!body.empty()) {
    client_->OnDownloadData(self, body.data(), body.size());
    client_->OnDownloadProgress(self, static_cast<int64_t>(body.size()),
                                static_cast<int64_t>(body.size()));
  }
  Complete(UR_SUCCESS, ERR_NONE);
}

void FakeURLRequest::Fail(cef_errorcode_t error) {
  if (status_ != UR_IO_PENDING)
    return;
  Complete(UR_FAILED, error);
}

void FakeURLRequest::Complete(Status status, ErrorCode error) {
  // Status and error must be in place before the client is told, since clients read them back from
  // the request in OnRequestComplete.
  status_ = status;
  error_ = error;
  SetResponseReadOnly(response_);
  // Holds a reference so the request survives a client that lets go of it in the callback.
  CefRefPtr<CefURLRequest> self = this;
  client_->OnRequestComplete(self);
}

// ---------------------------------------------------------------------------- FakeEngine

FakeEngine::FakeEngine()
    : cookie_manager_(new FakeCookieManager()),
      request_context_(new FakeRequestContext(cookie_manager_)) {
  // Comes last, when the cookie manager and request context that backend calls hand out already
  // exist.
  previous_ = SetBrowserBackend(this);
}

FakeEngine::~FakeEngine() {
  SetBrowserBackend(previous_);
  for (auto& b : browsers_)
    b->DropReferences();
}

// Makes and lists a browser without telling the client; each caller decides when FireAfterCreated
// runs. Ids count up from 1, so the first browser gets window handle 0x100001.
CefRefPtr<FakeBrowser> FakeEngine::MakeBrowser(CefRefPtr<CefClient> client,
                                               const std::string& url,
                                               bool is_popup) {
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(next_id_++, client, is_popup, this);
  browser->main_frame()->set_url(url);
  // A made-up X11 window id per browser, so window-handle code has something to compare.
  browser->fake_host()->set_window_handle(0x100000 +
                                          static_cast<CefWindowHandle>(browser->GetIdentifier()));
  // Listed before OnAfterCreated is fired, so FindBrowser works from inside that callback.
  browsers_.push_back(browser);
  return browser;
}

CefRefPtr<FakeBrowser> FakeEngine::AddBrowser(CefRefPtr<CefClient> client,
                                              const std::string& url,
                                              bool is_popup) {
  CefRefPtr<FakeBrowser> browser = MakeBrowser(client, url, is_popup);
  browser->FireAfterCreated();
  return browser;
}

bool FakeEngine::CreateBrowser(const CefWindowInfo& window_info,
                               CefRefPtr<CefClient> client,
                               const CefString& url,
                               const CefBrowserSettings& settings,
                               CefRefPtr<CefDictionaryValue> extra_info,
                               CefRefPtr<CefRequestContext>) {
  // Recorded ahead of the refusal check, so refused attempts show up in create_requests() too.
  create_requests_.push_back(
      CreateRequest{window_info, client, url.ToString(), settings, extra_info});
  if (refuse_create_)
    return false;
  CefRefPtr<FakeBrowser> browser = MakeBrowser(client, url.ToString(), false);
  // The lambda's own reference keeps the browser alive until the task has run.
  RunOnUiOrNow([browser] { browser->FireAfterCreated(); });
  return true;
}

CefRefPtr<CefBrowser> FakeEngine::CreateBrowserSync(const CefWindowInfo& window_info,
                                                    CefRefPtr<CefClient> client,
                                                    const CefString& url,
                                                    const CefBrowserSettings& settings,
                                                    CefRefPtr<CefDictionaryValue> extra_info,
                                                    CefRefPtr<CefRequestContext>) {
  create_requests_.push_back(
      CreateRequest{window_info, client, url.ToString(), settings, extra_info});
  if (refuse_create_)
    return nullptr;
  return AddBrowser(client, url.ToString(), false);
}

CefRefPtr<CefCookieManager> FakeEngine::GetGlobalCookieManager(
    CefRefPtr<CefCompletionCallback> callback) {
  if (callback)
    RunOnUiOrNow([callback] { callback->OnComplete(); });
  return cookie_manager_;
}

CefRefPtr<CefRequestContext> FakeEngine::GetGlobalRequestContext() {
  return request_context_;
}

CefRefPtr<CefURLRequest> FakeEngine::CreateURLRequest(CefRefPtr<CefRequest> request,
                                                      CefRefPtr<CefURLRequestClient> client,
                                                      CefRefPtr<CefRequestContext>) {
  // Nothing is sent and the request context is ignored; the test finds the request in
  // url_requests() and answers it there.
  CefRefPtr<FakeURLRequest> r = new FakeURLRequest(request, client);
  url_requests_.push_back(r);
  return r.get();
}

bool FakeEngine::RegisterSchemeHandlerFactory(const CefString& scheme_name,
                                              const CefString& domain_name,
                                              CefRefPtr<CefSchemeHandlerFactory> factory) {
  std::string scheme = scheme_name.ToString();
  if (scheme.empty())
    return false;
  auto key = std::make_pair(scheme, domain_name.ToString());
  // A null factory removes the entry, and the answer is true even if there was none.
  if (factory)
    factories_[key] = factory;
  else
    factories_.erase(key);
  return true;
}

bool FakeEngine::ClearSchemeHandlerFactories() {
  factories_.clear();
  return true;
}

CefRefPtr<FakeBrowser> FakeEngine::FindBrowser(int id) const {
  for (const auto& b : browsers_) {
    if (b->GetIdentifier() == id)
      return b;
  }
  return nullptr;
}

CefRefPtr<CefSchemeHandlerFactory> FakeEngine::scheme_factory(const std::string& scheme,
                                                              const std::string& domain) const {
  // Matches the exact pair: a factory stored with an empty domain is not found when a domain is
  // given.
  auto it = factories_.find(std::make_pair(scheme, domain));
  return it == factories_.end() ? nullptr : it->second;
}

}  // namespace fakes
}  // namespace cefshim
