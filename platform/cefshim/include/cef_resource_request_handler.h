// Per-request decisions on the IO thread: changing a request before it starts, serving it
// from a resource handler, watching redirects, responses and completion.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_request.h"
#include "include/cef_request_callback.h"
#include "include/cef_resource_handler.h"
#include "include/cef_response.h"

// Pass-through defaults for the hooks around one request, so a client overrides only the steps it
// wants to influence. CefRequestHandler::GetResourceRequestHandler hands the object out. Decisions
// travel back through return values or non-const reference parameters, and the default bodies keep
// no state.
class CefResourceRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_return_value_t ReturnValue;
  typedef cef_urlrequest_status_t URLRequestStatus;

  // The default decides synchronously and leaves |callback| unused. An override that answers
  // RV_CONTINUE_ASYNC must keep |callback| and later call Continue or Cancel on it, or the request
  // stays pending.
  virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request,
                                           CefRefPtr<CefRequestCallback> callback) {
    return RV_CONTINUE;
  }
  // A handler to serve the request, or null to let the engine load it.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request) {
    return nullptr;
  }
  // |new_url| is both input and output: the empty default keeps the redirect target, and an
  // override changes it by assigning.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response,
                                  CefString& new_url) {}
  // False, the default, lets the response proceed unchanged.
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response) {
    return false;
  }
  // Purely a notification: with no return value or writable reference, an override cannot alter
  // the outcome reported in |status|.
  virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request,
                                      CefRefPtr<CefResponse> response,
                                      URLRequestStatus status,
                                      int64_t received_content_length) {}
  // The default leaves |allow_os_execution| untouched, so the caller's initial value decides and
  // must be set before the call.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request,
                                   bool& allow_os_execution) {}
};
