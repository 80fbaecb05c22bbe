// A process message whose arguments hold one value of every type the link carries (a
// dictionary with a list inside among them), for the codec's tests and the fuzzers' seeds.
// Header-only, so stand-alone builds (the fuzzers) can use it without the fakes library.
#pragma once

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cefshim::fakes {

inline CefRefPtr<CefProcessMessage> SampleWireMessage() {
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("msg_sample");
  CefRefPtr<CefListValue> args = msg->GetArgumentList();
  args->SetNull(0);
  args->SetBool(1, true);
  args->SetInt(2, -2147483647 - 1);
  args->SetDouble(3, 2.0);
  args->SetString(4, "h\xC3\xA9llo");
  const unsigned char bytes[] = {0, 1, 255};
  args->SetBinary(5, CefBinaryValue::Create(bytes, sizeof(bytes)));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("n", 7);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetDouble(0, 1.5);
  dict->SetList("l", inner);
  args->SetDictionary(6, dict);
  args->SetList(7, CefListValue::Create());
  return msg;
}

}  // namespace cefshim::fakes
