// CefURLRequest over QNetworkAccessManager. The network work runs on the UI thread (where
// the layer's QNetworkAccessManager lives); the client hears of progress, data and the end
// on the thread that created the request (the UI or the IO thread).
#pragma once

#include <QPointer>
#include <atomic>
#include <mutex>

#include "include/cef_urlrequest.h"

class QNetworkReply;

namespace cefshim {

class UrlRequestImpl : public CefURLRequest {
 public:
  // Null when |request| or |client| is missing or the calling thread cannot receive the
  // client's callbacks.
  static CefRefPtr<CefURLRequest> Start(CefRefPtr<CefRequest> request,
                                        CefRefPtr<CefURLRequestClient> client);
  // Drops the shared network manager (CefShutdown).
  static void ShutdownNetwork();

  CefRefPtr<CefRequest> GetRequest() override { return request_; }
  CefRefPtr<CefURLRequestClient> GetClient() override { return client_; }
  Status GetRequestStatus() override { return status_.load(); }
  ErrorCode GetRequestError() override { return error_.load(); }
  CefRefPtr<CefResponse> GetResponse() override;
  bool ResponseWasCached() override { return cached_.load(); }
  void Cancel() override;

 private:
  UrlRequestImpl(CefRefPtr<CefRequest> request,
                 CefRefPtr<CefURLRequestClient> client,
                 CefThreadId origin);
  void BeginOnUi();
  void FinishOnUi();
  // Runs |task| on the thread that created the request.
  void ToOrigin(std::function<void()> task);

  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefURLRequestClient> client_;
  const CefThreadId origin_;
  std::atomic<Status> status_{UR_IO_PENDING};
  std::atomic<ErrorCode> error_{ERR_NONE};
  std::atomic<bool> cached_{false};
  std::atomic<bool> cancel_requested_{false};
  std::mutex response_mutex_;
  CefRefPtr<CefResponse> response_;
  QPointer<QNetworkReply> reply_;  // UI thread
  int flags_ = 0;
  IMPLEMENT_REFCOUNTING(UrlRequestImpl);
};

}  // namespace cefshim
