/*
 * Serves coursehttp and coursehttps requests through the Cronet engine of ClientContext. The
 * factory makes one handler per request; ProcessRequest rewrites the URL and starts the Cronet
 * request, GetResponseHeaders passes the reply's headers on or redirects the browser to the plain
 * URL, and Read hands out the body. A SkeinUrlRequestCallback links Cronet's events to these
 * calls, so ProcessRequest has to run before the others can deliver anything. The destructor ends
 * what was started.
 */
#include "ceflib/common/browser/net/custom_scheme.h"

#include <cstdlib>
#include <thread>

#include "base/common/text.h"
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/net/skein_debug_print.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/text_time.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"

namespace client {
namespace custom_scheme {
namespace {

constexpr char kScheme[] = "coursehttp";
// How long the destructor waits for a cancelled request's terminal event.
constexpr int kEndWaitMs = 10000;
constexpr char kSecureScheme[] = "coursehttps";

// Returns false and leaves the text alone when it does not start with |prefix|; a text shorter
// than the prefix simply compares unequal.
bool ReplacePrefix(std::string* text, const std::string& prefix, const std::string& with) {
  if (text->compare(0, prefix.size(), prefix) != 0)
    return false;
  text->replace(0, prefix.size(), with);
  return true;
}

}  // namespace

ClientSchemeHandler::ClientSchemeHandler() : executor_(std::make_unique<SkeinExecutor>()) {}

// The normal order is cancel, wait for the terminal event, stop the worker, destroy the request.
// Without a request only the worker is stopped.
ClientSchemeHandler::~ClientSchemeHandler() {
  if (callback_ && request_) {
    // A request paused by back-pressure (ring full, no read outstanding) ends only when
    // cancelled; one already ended ignores the cancel.
    Cronet_UrlRequest_Cancel(request_);
    if (!callback_->WaitDoneFor(kEndWaitMs)) {
      // Never destroyed under a request still running: it and its worker finish on their
      // own, and the last of them goes once the terminal event has come.
      LogString(
          0, "ClientSchemeHandler: request did not end in time, left to end: " + UrlForLog(url_));
      // The thread holds its own reference to the callback and takes over the executor, so both
      // outlive this handler. executor_ is null after the move, which is why this branch returns
      // before the Stop call at the end.
      std::thread([callback = callback_, request = request_, executor = std::move(executor_)] {
        callback->WaitDone();
        executor->Stop();
        Cronet_UrlRequest_Destroy(request);
      }).detach();
      callback_ = nullptr;
      return;
    }
    // The terminal event still asks the request for its log after the completion is set:
    // the worker is joined before the request goes.
    executor_->Stop();
    Cronet_UrlRequest_Destroy(request_);
  }
  executor_->Stop();
  callback_ = nullptr;
}

std::string ClientSchemeHandler::ToNetworkUrl(const std::string& url) {
  std::string network_url = url;
  ReplacePrefix(&network_url, std::string(kScheme) + "://", "http://");
  ReplacePrefix(&network_url, std::string(kSecureScheme) + "://", "https://");
  return network_url;
}

bool ClientSchemeHandler::ProcessRequest(CefRefPtr<CefRequest> request,
                                         CefRefPtr<CefCallback> callback) {
  CHECK(CefCurrentlyOn(TID_IO));
  url_ = request->GetURL().ToString();
  network_url_ = ToNetworkUrl(url_);
  request_headers_.clear();
  request->GetHeaderMap(request_headers_);
  callback_ = new SkeinUrlRequestCallback();
  // Set before the request starts, since Cronet's events may arrive on the worker as soon as it
  // runs.
  callback_->SetProcessCallback(callback);
  LogString(0, "ClientSchemeHandler::ProcessRequest:url= " + UrlForLog(url_));
  StartRequest(ClientContext::Get()->GetEngine(), network_url_, executor_->GetExecutor());
  // Decoded only after the request was started: the network gets the URL with its escapes intact,
  // and the readable form serves the log and the file-extension lookup in GetResponseHeaders.
  url_ = CefURIDecode(url_, true, UU_NORMAL).ToString();
  return true;
}

void ClientSchemeHandler::StartRequest(Cronet_EnginePtr engine,
                                       const std::string& network_url,
                                       Cronet_ExecutorPtr executor) {
  request_ = Cronet_UrlRequest_Create();
  Cronet_UrlRequestParamsPtr params = Cronet_UrlRequestParams_Create();
  Cronet_UrlRequestParams_http_method_set(params, "GET");
  Cronet_HttpHeaderPtr header = Cronet_HttpHeader_Create();
  // The header map is a multimap, so a repeated name is sent once per value. One header object is
  // refilled for each entry, which relies on the add call copying it.
  for (const auto& entry : request_headers_) {
    Cronet_HttpHeader_name_set(header, entry.first.ToString().c_str());
    Cronet_HttpHeader_value_set(header, entry.second.ToString().c_str());
    Cronet_UrlRequestParams_request_headers_add(params, header);
  }
  Cronet_HttpHeader_Destroy(header);
  Cronet_RESULT result = Cronet_UrlRequest_InitWithParams(
      request_, engine, network_url.c_str(), params, callback_->GetLibraryCallback(), executor);
  Cronet_UrlRequestParams_Destroy(params);
  // Start is tried only after a successful init, so |result| holds the first failure of the two
  // for the test below.
  if (result == Cronet_RESULT_SUCCESS)
    result = Cronet_UrlRequest_Start(request_);
  // A request that never starts would never end: the engine is sent to the plain URL.
  if (result != Cronet_RESULT_SUCCESS)
    callback_->OnStartRefused("request not started: " + std::to_string(result));
}

void ClientSchemeHandler::GetResponseHeaders(CefRefPtr<CefResponse> response,
                                             int64_t& response_length,
                                             CefString& redirectUrl) {
  CHECK(CefCurrentlyOn(TID_IO));
  if (callback_ && callback_->IsResponseStarted()) {
    for (const auto& header : callback_->CopyResponseHeaders()) {
      // The last argument overwrites, so when the reply repeats a header name its last value is
      // the one the browser sees.
      response->SetHeaderByName(header.first, header.second, true);
      const std::string name = plat::Lower(header.first);
      if (name == "content-length") {
        content_length_ = atoll(header.second.c_str());
      } else if (name == "content-type") {
        // Cuts off parameters: "text/html; charset=utf-8" gives "text/html". If the split yields
        // nothing, the whole value is used.
        const std::vector<std::string> parts = util::SplitString(header.second, ";");
        mime_type_ = parts.empty() ? header.second : parts[0];
      }
    }
  } else {
    // No response was started, so the browser is told to load the http or https form of the URL
    // itself. Type, length and status are left unset, as the redirect replaces this response.
    redirectUrl = network_url_;
    LogString(2, " ClientSchemeHandler::GetResponseHeaders: WhiteList= " + UrlForLog(url_));
    util::DebugPrint("cefskein inner_url: %s ", UrlForLog(network_url_).c_str());
    return;
  }
  if (mime_type_.empty()) {
    CefURLParts parts;
    if (CefParseURL(url_, parts) && parts.path.ToString().find('.') != std::string::npos) {
      const size_t dot = url_.rfind('.');
      mime_type_ = CefGetMimeType(url_.substr(dot + 1)).ToString();
    }
  }
  // Reached when neither the reply nor the extension gave a type.
  if (mime_type_.empty())
    mime_type_ = "text/html";
  LogString(0, "ClientSchemeHandler::GetResponseHeaders:url= " + UrlForLog(url_) +
                   " mimetype= " + mime_type_);
  response->SetMimeType(mime_type_);
  response_length = content_length_;
  response->SetStatus(callback_->GetHttpStatus());
}

bool ClientSchemeHandler::Skip(int64_t bytes_to_skip,
                               int64_t& bytes_skipped,
                               CefRefPtr<CefResourceSkipCallback> callback) {
  util::DebugPrint("cefskein skip %lld", static_cast<long long>(bytes_to_skip));
  bytes_skipped = bytes_to_skip;
  return true;
}

bool ClientSchemeHandler::Read(void* data_out,
                               int bytes_to_read,
                               int& bytes_read,
                               CefRefPtr<CefResourceReadCallback> callback) {
  bytes_read = 0;
  bool result = false;
  if (!callback_)
    return false;
  // ReadBody sets both results. For CEF, true with bytes is data ready now, true with 0 bytes
  // means |callback| will be continued later, and false with 0 bytes ends the body. There is no
  // IO-thread check here, since CEF may call Read on other threads.
  callback_->ReadBody(static_cast<char*>(data_out), bytes_to_read, &bytes_read, &result, callback);
  if (!result && bytes_read == 0)
    LogString(0, "ClientSchemeHandler::Read() finish:url= " + UrlForLog(url_));
  return result;
}

// CEF's older read method, used when Read declares itself unimplemented; the body is delivered
// through Read.
bool ClientSchemeHandler::ReadResponse(void* data_out,
                                       int bytes_to_read,
                                       int& bytes_read,
                                       CefRefPtr<CefCallback> callback) {
  CHECK(CefCurrentlyOn(TID_IO));
  bytes_read = 0;
  return true;
}

void ClientSchemeHandler::Cancel() {
  LogString(0, "ClientSchemeHandler::Cancel(): " + UrlForLog(url_));
  // Only asks the request to end. Destroying it is left to the destructor, whose own cancel is
  // then ignored if the request has already ended.
  if (callback_ && request_)
    Cronet_UrlRequest_Cancel(request_);
  util::DebugPrint("%s", ("cefskein cancel " + UrlForLog(url_)).c_str());
}

int32_t ClientSchemeHandler::PeakBufferedBytes() {
  return callback_ ? callback_->PeakBufferedBytes() : 0;
}

CefRefPtr<CefResourceHandler> ClientSchemeHandlerFactory::Create(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 const CefString& scheme_name,
                                                                 CefRefPtr<CefRequest> request) {
  CHECK(CefCurrentlyOn(TID_IO));
  // A handler keeps the URL, headers and Cronet request of one load in its members, so it cannot
  // be shared between requests.
  return new ClientSchemeHandler();
}

void RegisterSchemeHandlerFactory() {
  // CEF looks factories up by scheme name, so each name needs its own registration. The same
  // handler class serves both, because ToNetworkUrl tells them apart.
  CefRegisterSchemeHandlerFactory(kScheme, "", new ClientSchemeHandlerFactory());
  CefRegisterSchemeHandlerFactory(kSecureScheme, "", new ClientSchemeHandlerFactory());
}

}  // namespace custom_scheme
}  // namespace client
