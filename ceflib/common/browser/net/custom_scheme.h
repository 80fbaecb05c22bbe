// The "coursehttp"/"coursehttps" path: ClientSchemeHandler fetches a resource with a GET
// through the network library and the Skein layer (the two schemes mapped to http and
// https; plain URLs handed over by the browser host are fetched as they are) and answers
// the engine's reads from the Skein ring. A fetch that fails before the response redirects
// the engine to the plain URL. RegisterSchemeHandlerFactory installs the factories.
//
// Threads: ProcessRequest, GetResponseHeaders, ReadResponse and the factory on the engine's
// IO thread (checked); Read and Skip where the engine calls them; the Skein events on the
// handler's own executor thread. The destructor waits for the request's terminal event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ceflib/common/browser/net/skein_executor.h"
#include "ceflib/common/browser/net/skein_url_request_callback.h"
#include "cronetkit/cronet_c.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/cef_scheme.h"

namespace client {
namespace custom_scheme {

class ClientSchemeHandler : public CefResourceHandler {
 public:
  ClientSchemeHandler();
  ~ClientSchemeHandler() override;

  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override;
  bool Skip(int64_t bytes_to_skip,
            int64_t& bytes_skipped,
            CefRefPtr<CefResourceSkipCallback> callback) override;
  bool Read(void* data_out,
            int bytes_to_read,
            int& bytes_read,
            CefRefPtr<CefResourceReadCallback> callback) override;
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override;
  void Cancel() override;

  // Builds and starts the GET of |network_url| with the request headers.
  void StartRequest(Cronet_EnginePtr engine,
                    const std::string& network_url,
                    Cronet_ExecutorPtr executor);

  // The URL actually fetched for a URL of the engine: the two schemes become http and https.
  static std::string ToNetworkUrl(const std::string& url);
  // For tests and benchmarks: the most body bytes the request held at once.
  int32_t PeakBufferedBytes();

 private:
  std::string mime_type_;
  std::string url_;
  CefRefPtr<SkeinUrlRequestCallback> callback_;
  Cronet_UrlRequestPtr request_ = nullptr;
  std::unique_ptr<SkeinExecutor> executor_;
  int64_t content_length_ = -1;
  std::string network_url_;
  CefRequest::HeaderMap request_headers_;

  IMPLEMENT_REFCOUNTING(ClientSchemeHandler);
};

class ClientSchemeHandlerFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override;
  IMPLEMENT_REFCOUNTING(ClientSchemeHandlerFactory);
};

// Registers a factory for "coursehttp" and one for "coursehttps" (every domain).
void RegisterSchemeHandlerFactory();

}  // namespace custom_scheme
}  // namespace client
