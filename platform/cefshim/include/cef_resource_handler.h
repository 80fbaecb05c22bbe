// A handler that serves one request's response itself (custom schemes, routed
// sub-resources). The engine calls, one at a time: Open (or ProcessRequest when Open
// declines), GetResponseHeaders, then Skip/Read (or ReadResponse) until the end, and Cancel
// when the request goes away early.
#pragma once

#include "include/cef_base.h"
#include "include/cef_callback.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

class CefResourceSkipCallback : public virtual CefBaseRefCounted {
 public:
  // A positive count of skipped bytes, or an error code (<= 0) to fail the request.
  virtual void Continue(int64_t bytes_skipped) = 0;
};

class CefResourceReadCallback : public virtual CefBaseRefCounted {
 public:
  // Bytes written into the buffer given to Read; 0 at the end, below 0 an error code.
  virtual void Continue(int bytes_read) = 0;
};

class CefResourceHandler : public virtual CefBaseRefCounted {
 public:
  // Answers false with |handle_request| false by default, so ProcessRequest is used.
  virtual bool Open(CefRefPtr<CefRequest> request,
                    bool& handle_request,
                    CefRefPtr<CefCallback> callback) {
    handle_request = false;
    return false;
  }
  // Answers true and continues |callback| once the headers are known; false cancels.
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    return false;
  }
  // Fills the response; |response_length| -1 when unknown; a non-empty |redirectUrl|
  // redirects the request there.
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response,
                                  int64_t& response_length,
                                  CefString& redirectUrl) = 0;
  virtual bool Skip(int64_t bytes_to_skip,
                    int64_t& bytes_skipped,
                    CefRefPtr<CefResourceSkipCallback> callback) {
    bytes_skipped = -2;
    return false;
  }
  // True with |bytes_read| > 0 for data; true with 0 and the callback kept for later data;
  // false with 0 at the end or below 0 for an error.
  virtual bool Read(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefResourceReadCallback> callback) {
    bytes_read = -2;
    read_not_overridden_ = true;
    return false;
  }
  // The older read: used when Read answers false with bytes_read -2 (not overridden).
  virtual bool ReadResponse(void* data_out,
                            int bytes_to_read,
                            int& bytes_read,
                            CefRefPtr<CefCallback> callback) {
    bytes_read = -2;
    return false;
  }
  virtual void Cancel() = 0;

  // Layer-internal: true once the default Read above has run, i.e. the handler reads with
  // ReadResponse. An overridden Read answering false with -2 is a failed read instead.
  bool UsesReadResponse() const { return read_not_overridden_; }

 private:
  bool read_not_overridden_ = false;
};
