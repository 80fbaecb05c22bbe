/*
 * Builds named messages whose argument list is never null: the constructor swaps a missing list
 * for an empty one and rewraps a writable list when the message is read-only. A copy is not marked
 * read-only, even when its source is.
 */
#include "include/cef_process_message.h"

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new CefProcessMessage(name, CefListValue::Create(), false);
}

CefProcessMessage::CefProcessMessage(const CefString& name,
                                     CefRefPtr<CefListValue> args,
                                     bool read_only)
    : name_(name), args_(args ? args : CefListValue::Create()), read_only_(read_only) {
  if (read_only_ && !args_->IsReadOnly())
    args_ = new CefListValue(args_->store(), false, true);
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() {
  return new CefProcessMessage(name_, args_->Copy(), false);
}
