// Feeds arbitrary text to the page value decoders, as pagehost reads a page's argument
// lists and calls ({"f":...,"t":...,"a":[...]}). The context knows one native function and
// one native object (ids 1 and 2), so references to them decode. Decoded arguments written
// back for the page decode again and are then written the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "renderer/page_value_codec.h"
#include "renderer/v8_context_impl.h"
#include "testing/null_v8_handler.h"

namespace {

// A context that has handed the page a native function and a native object holding it.
cefshim::V8ContextImpl* MakeContext() {
  cefshim::V8ContextImpl* context = new cefshim::V8ContextImpl(1, nullptr, nullptr, nullptr);
  context->AddRef();
  CefRefPtr<CefV8Value> function =
      CefV8Value::CreateFunction("native", new cefshim::fakes::NullV8Handler());
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("native", function, V8_PROPERTY_ATTRIBUTE_NONE);
  cefshim::EncodeForPage(object, context);
  return context;
}

void CheckWrittenBack(const CefV8ValueList& values, cefshim::V8ContextImpl* context) {
  const std::string text = cefshim::EncodeListForPage(values, context);
  CefV8ValueList again;
  if (!cefshim::DecodePageArguments(text, context, &again) ||
      cefshim::EncodeListForPage(again, context) != text)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cefshim::V8ContextImpl* const context = MakeContext();
  const std::string json(reinterpret_cast<const char*>(data), size);
  CefV8ValueList arguments;
  if (cefshim::DecodePageArguments(json, context, &arguments))
    CheckWrittenBack(arguments, context);
  CefRefPtr<CefV8Value> function, receiver;
  int64_t page_ran = 0;
  if (cefshim::DecodePageCall(json, context, &function, &receiver, &arguments, &page_ran)) {
    if (!function || !function->IsFunction())
      std::abort();
    CheckWrittenBack(arguments, context);
  }
  return 0;
}
