// A named message with a positional argument list, sent between the browser process and a
// renderer (CefFrame::SendProcessMessage, OnProcessMessageReceived).
#pragma once

#include "include/cef_base.h"
#include "include/cef_values.h"

class CefProcessMessage : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  bool IsValid() const { return true; }
  // Messages that were sent or received are read-only, and so is their argument list.
  bool IsReadOnly() const { return read_only_; }
  CefRefPtr<CefProcessMessage> Copy();
  CefString GetName() { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() { return args_; }

  // Layer-internal: a message with the given arguments (taken over, not copied).
  CefProcessMessage(const CefString& name, CefRefPtr<CefListValue> args, bool read_only);

 private:
  CefString name_;
  CefRefPtr<CefListValue> args_;
  bool read_only_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
