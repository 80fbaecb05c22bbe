// The profile a browser belongs to. The layer has one, the global context.
#pragma once

#include "include/cef_base.h"
#include "include/cef_callback.h"
#include "include/cef_cookie.h"

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // Null before the browser layer is set up.
  static CefRefPtr<CefRequestContext> GetGlobalContext();

  virtual bool IsGlobal() = 0;
  virtual CefString GetCachePath() = 0;
  virtual CefRefPtr<CefCookieManager> GetCookieManager(
      CefRefPtr<CefCompletionCallback> callback) = 0;
};
