// Requests the browser process makes through the engine's own network stack (the cloud
// settings fetch, device registration, monitoring batches). UrlRequestClient collects the
// body and hands (engine error code, body) to one completion function on the engine's UI
// thread; a body past girder::kMaxResponseBytes cancels the request, which completes with
// ERR_FILE_TOO_BIG and no body. CefHttpRequest builds a GET or POST and starts it. The engine
// keeps the client alive until the request completes, so callers may drop their
// CefHttpRequest at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "include/cef_request.h"
#include "include/cef_urlrequest.h"

// (error code, body): 0 when the request ended without a network error (whatever the HTTP
// status), a negative engine error code otherwise.
using UrlRequestCompletion = std::function<void(int32_t error_code, const std::string& body)>;

class UrlRequestClient : public CefURLRequestClient {
 public:
  static CefRefPtr<UrlRequestClient> Create(const UrlRequestCompletion& completion);

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
  void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) override;
  void OnDownloadProgress(CefRefPtr<CefURLRequest> request,
                          int64_t current,
                          int64_t total) override;
  void OnDownloadData(CefRefPtr<CefURLRequest> request,
                      const void* data,
                      size_t data_length) override;
  bool GetAuthCredentials(bool isProxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override;

 private:
  explicit UrlRequestClient(const UrlRequestCompletion& completion);

  UrlRequestCompletion completion_;
  std::string body_;
  bool too_big_ = false;  // the body passed the limit: the request was cancelled

  IMPLEMENT_REFCOUNTING(UrlRequestClient);
};

class CefHttpRequest : public virtual CefBaseRefCounted {
 public:
  explicit CefHttpRequest(CefRefPtr<UrlRequestClient> client);

  // Start the request on the calling thread (the engine's UI thread); the completion runs
  // later on that thread. False when the engine refused to start it (the completion then
  // never runs).
  bool Get(const std::string& url, const CefRequest::HeaderMap& headers);
  bool Post(const std::string& url,
            CefRefPtr<CefPostData> post_data,
            const CefRequest::HeaderMap& headers);

 private:
  bool Start(const std::string& url,
             const char* method,
             CefRefPtr<CefPostData> post_data,
             const CefRequest::HeaderMap& headers);

  CefRefPtr<UrlRequestClient> client_;

  IMPLEMENT_REFCOUNTING(CefHttpRequest);
};

// Post data holding the bytes of |body| as one element.
CefRefPtr<CefPostData> MakeBytesPostData(const std::string& body);
