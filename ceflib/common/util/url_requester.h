// How the common services make the browser process's own HTTP requests (cloud settings,
// monitoring batches). One process-wide UrlRequester answers (engine error code, body):
//   - once the browser layer is up, requests go through the engine (CefHttpRequest) and
//     complete on its UI thread;
//   - before that (and in programs without a browser), through girder on a worker loop; a
//     request started on the engine's UI thread completes there, any other on the loop.
// Tests and the browser layer may install their own with SetUrlRequester.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ceflib/common/util/cefposturl.h"

namespace util {

using UrlHeaders = std::multimap<std::string, std::string>;

class UrlRequester {
 public:
  virtual ~UrlRequester() = default;
  // Start a request; |done| (may be empty) runs once, later (inside the call only when
  // the engine's UI thread no longer takes tasks).
  virtual void Get(const std::string& url,
                   const UrlHeaders& headers,
                   UrlRequestCompletion done) = 0;
  virtual void Post(const std::string& url,
                    const std::string& body,
                    const UrlHeaders& headers,
                    UrlRequestCompletion done) = 0;
};

// The installed requester, else the engine's when the browser layer is set up, else girder's.
std::shared_ptr<UrlRequester> GetUrlRequester();
// Installs |requester| (null returns to the automatic choice).
void SetUrlRequester(std::shared_ptr<UrlRequester> requester);

// Requests through CefHttpRequest, started on the engine's UI thread.
std::shared_ptr<UrlRequester> MakeEngineUrlRequester();
// Requests through girder::HttpClient on a worker loop of their own.
std::shared_ptr<UrlRequester> MakeGirderUrlRequester();

// The engine error code for a libcurl result (0 stays 0).
int32_t EngineErrorFromCurlCode(int32_t curl_code);

}  // namespace util
