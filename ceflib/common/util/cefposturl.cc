/*
 * Collects the answer of an engine request in memory and hands it over in one call. CefHttpRequest
 * builds the request and gives the client to the engine, which then feeds OnDownloadData block by
 * block and ends with OnRequestComplete. The body and the too_big_ flag link those two callbacks,
 * so a client serves a single request: neither is reset for another.
 */
#include "ceflib/common/util/cefposturl.h"

#include "base/girder/http_client.h"
#include "include/wrapper/cef_helpers.h"

CefRefPtr<UrlRequestClient> UrlRequestClient::Create(const UrlRequestCompletion& completion) {
  return new UrlRequestClient(completion);
}

UrlRequestClient::UrlRequestClient(const UrlRequestCompletion& completion)
    : completion_(completion) {}

// An empty completion is allowed and ends the request silently. The too_big_ check comes before
// the engine's error, so the caller learns of the size limit and not of the cancellation it
// caused. On other errors the part of the body received so far is passed along.
void UrlRequestClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
  CEF_REQUIRE_UI_THREAD();
  if (!completion_)
    return;
  if (too_big_) {
    completion_(ERR_FILE_TOO_BIG, std::string());
    return;
  }
  int32_t error = request ? static_cast<int32_t>(request->GetRequestError()) : ERR_FAILED;
  completion_(error, body_);
}

void UrlRequestClient::OnUploadProgress(CefRefPtr<CefURLRequest> request,
                                        int64_t current,
                                        int64_t total) {}

void UrlRequestClient::OnDownloadProgress(CefRefPtr<CefURLRequest> request,
                                          int64_t current,
                                          int64_t total) {}

// The limit is compared with the room left, which cannot wrap because body_ never grows past it:
// with 10 bytes of room a block of 10 is kept and one of 11 cancels the request.
void UrlRequestClient::OnDownloadData(CefRefPtr<CefURLRequest> request,
                                      const void* data,
                                      size_t data_length) {
  if (too_big_ || !data || !data_length)
    return;
  // The answer is held whole: one past the limit ends the request instead of growing without
  // bound (the body kept so far is let go; data already on its way is dropped).
  if (data_length > girder::kMaxResponseBytes - body_.size()) {
    // Set before Cancel, so that the completion and blocks that still arrive find it. The swap
    // with a temporary frees the memory, which clear() need not do.
    too_big_ = true;
    std::string().swap(body_);
    if (request)
      request->Cancel();
    return;
  }
  body_.append(static_cast<const char*>(data), data_length);
}

bool UrlRequestClient::GetAuthCredentials(bool isProxy,
                                          const CefString& host,
                                          int port,
                                          const CefString& realm,
                                          const CefString& scheme,
                                          CefRefPtr<CefAuthCallback> callback) {
  // Gives no credentials, so the callback is left unused.
  return false;
}

CefHttpRequest::CefHttpRequest(CefRefPtr<UrlRequestClient> client) : client_(client) {}

bool CefHttpRequest::Get(const std::string& url, const CefRequest::HeaderMap& headers) {
  return Start(url, "GET", nullptr, headers);
}

bool CefHttpRequest::Post(const std::string& url,
                          CefRefPtr<CefPostData> post_data,
                          const CefRequest::HeaderMap& headers) {
  return Start(url, "POST", post_data, headers);
}

// Shared by Get and Post. A null post_data leaves the request without a body, which is how Get
// calls it.
bool CefHttpRequest::Start(const std::string& url,
                           const char* method,
                           CefRefPtr<CefPostData> post_data,
                           const CefRequest::HeaderMap& headers) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  if (!request)
    return false;
  request->SetURL(url);
  request->SetMethod(method);
  request->SetHeaderMap(headers);
  if (post_data)
    request->SetPostData(post_data);
  // The engine holds the client until completion; the request object is not kept.
  return CefURLRequest::Create(request, client_.get(), nullptr) != nullptr;
}

// The size is passed explicitly, so NUL bytes in the body are sent too. The element holds its own
// copy, and the caller's string may go away afterwards.
CefRefPtr<CefPostData> MakeBytesPostData(const std::string& body) {
  CefRefPtr<CefPostData> data = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  element->SetToBytes(body.size(), body.data());
  data->AddElement(element);
  return data;
}
