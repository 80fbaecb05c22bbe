// Script values and their text, shared by the bridge tests on the engine layer's renderer fakes.
#pragma once

#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "testing/renderer_fakes.h"

using cefshim::fakes::FakeRendererPage;
using cefshim::fakes::ScopedRendererThread;

inline CefRefPtr<CefV8Value> Str(const std::string& text) {
  return CefV8Value::CreateString(text);
}
inline CefRefPtr<CefV8Value> Int(int value) {
  return CefV8Value::CreateInt(value);
}

// One argument list as text: strings quoted, booleans, numbers in whole units, arrays as
// "[n]" with their length.
inline std::string Describe(const CefV8ValueList& arguments) {
  std::string out;
  for (const CefRefPtr<CefV8Value>& value : arguments) {
    if (!out.empty())
      out += ",";
    if (value->IsString())
      out += "\"" + value->GetStringValue().ToString() + "\"";
    else if (value->IsBool())
      out += value->GetBoolValue() ? "true" : "false";
    else if (value->IsArray())
      out += "[" + std::to_string(value->GetArrayLength()) + "]";
    else if (value->IsInt() || value->IsDouble())
      out += std::to_string(static_cast<long long>(value->GetDoubleValue()));
    else
      out += "?";
  }
  return out;
}

// What the page function |id| of |page| received, one described argument list per call.
inline std::vector<std::string> HeardBy(FakeRendererPage& page, int64_t id) {
  std::vector<std::string> out;
  for (const cefshim::PageInvocation& invocation : page.invocations().InvocationsOf(id))
    out.push_back(Describe(invocation.arguments));
  return out;
}
