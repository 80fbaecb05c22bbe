// The engine's static entry points for unit tests: while a FakeEngine lives,
// CefBrowserHost::CreateBrowser makes FakeBrowsers, CefCookieManager::GetGlobalManager
// answers its FakeCookieManager, CefRegisterSchemeHandlerFactory and CefURLRequest::Create
// are recorded. Use it together with FakeThreads (created first).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "include/cefshim/backend.h"
#include "testing/fake_browser.h"
#include "testing/fake_cookie_manager.h"

namespace cefshim {
namespace fakes {

// A URL request that waits for the test to answer it.
class FakeURLRequest : public CefURLRequest {
 public:
  FakeURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client);

  CefRefPtr<CefRequest> GetRequest() override { return request_; }
  CefRefPtr<CefURLRequestClient> GetClient() override { return client_; }
  Status GetRequestStatus() override { return status_; }
  ErrorCode GetRequestError() override { return error_; }
  CefRefPtr<CefResponse> GetResponse() override { return response_; }
  bool ResponseWasCached() override { return false; }
  void Cancel() override;

  // Delivers |body| (progress and data) and completes with status 200-style success.
  void Succeed(int http_status,
               const std::string& body,
               const CefResponse::HeaderMap& headers = {});
  // Completes with a network error.
  void Fail(cef_errorcode_t error);
  bool canceled() const { return canceled_; }

 private:
  void Complete(Status status, ErrorCode error);

  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefURLRequestClient> client_;
  CefRefPtr<CefResponse> response_;
  Status status_ = UR_IO_PENDING;
  ErrorCode error_ = ERR_NONE;
  bool canceled_ = false;
  IMPLEMENT_REFCOUNTING(FakeURLRequest);
};

class FakeEngine : public BrowserBackend {
 public:
  struct CreateRequest {
    CefWindowInfo window_info;
    CefRefPtr<CefClient> client;
    std::string url;
    CefBrowserSettings settings;
    CefRefPtr<CefDictionaryValue> extra_info;
  };

  FakeEngine();
  ~FakeEngine() override;
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // BrowserBackend. CreateBrowser posts OnAfterCreated to the UI thread (FakeThreads) or
  // runs it at once without one; CreateBrowserSync runs it before returning.
  bool CreateBrowser(const CefWindowInfo& window_info,
                     CefRefPtr<CefClient> client,
                     const CefString& url,
                     const CefBrowserSettings& settings,
                     CefRefPtr<CefDictionaryValue> extra_info,
                     CefRefPtr<CefRequestContext> request_context) override;
  CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& window_info,
                                          CefRefPtr<CefClient> client,
                                          const CefString& url,
                                          const CefBrowserSettings& settings,
                                          CefRefPtr<CefDictionaryValue> extra_info,
                                          CefRefPtr<CefRequestContext> request_context) override;
  CefRefPtr<CefCookieManager> GetGlobalCookieManager(
      CefRefPtr<CefCompletionCallback> callback) override;
  CefRefPtr<CefRequestContext> GetGlobalRequestContext() override;
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefURLRequestClient> client,
                                            CefRefPtr<CefRequestContext> context) override;
  bool RegisterSchemeHandlerFactory(const CefString& scheme_name,
                                    const CefString& domain_name,
                                    CefRefPtr<CefSchemeHandlerFactory> factory) override;
  bool ClearSchemeHandlerFactories() override;

  // Test side.
  // Makes a browser of |client| at once (with OnAfterCreated), as a pop-up when asked.
  CefRefPtr<FakeBrowser> AddBrowser(CefRefPtr<CefClient> client,
                                    const std::string& url,
                                    bool is_popup = false);
  const std::vector<CreateRequest>& create_requests() const { return create_requests_; }
  const std::vector<CefRefPtr<FakeBrowser>>& browsers() const { return browsers_; }
  CefRefPtr<FakeBrowser> FindBrowser(int id) const;
  CefRefPtr<FakeCookieManager> cookie_manager() const { return cookie_manager_; }
  const std::vector<CefRefPtr<FakeURLRequest>>& url_requests() const { return url_requests_; }
  // The factory registered for (scheme, domain), or null.
  CefRefPtr<CefSchemeHandlerFactory> scheme_factory(const std::string& scheme,
                                                    const std::string& domain = "") const;
  // CreateBrowser answers false while set.
  void set_refuse_create(bool refuse) { refuse_create_ = refuse; }

 private:
  CefRefPtr<FakeBrowser> MakeBrowser(CefRefPtr<CefClient> client,
                                     const std::string& url,
                                     bool is_popup);

  BrowserBackend* previous_;
  int next_id_ = 1;
  bool refuse_create_ = false;
  std::vector<CreateRequest> create_requests_;
  std::vector<CefRefPtr<FakeBrowser>> browsers_;
  CefRefPtr<FakeCookieManager> cookie_manager_;
  CefRefPtr<CefRequestContext> request_context_;
  std::vector<CefRefPtr<FakeURLRequest>> url_requests_;
  std::map<std::pair<std::string, std::string>, CefRefPtr<CefSchemeHandlerFactory>> factories_;

  friend class FakeBrowser;
  friend class FakeBrowserHost;
};

}  // namespace fakes
}  // namespace cefshim
