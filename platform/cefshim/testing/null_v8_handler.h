// A native-function handler that handles no call: for tests that need a native function
// or object to hand the page, not what calling it does. Header-only, so stand-alone
// builds (the fuzzers) can use it without the fakes library.
#pragma once

#include "include/cef_v8.h"

namespace cefshim::fakes {

class NullV8Handler : public CefV8Handler {
 public:
  bool Execute(const CefString&,
               CefRefPtr<CefV8Value>,
               const CefV8ValueList&,
               CefRefPtr<CefV8Value>&,
               CefString&) override {
    return false;
  }
  IMPLEMENT_REFCOUNTING(NullV8Handler);
};

}  // namespace cefshim::fakes
