// Feeds arbitrary bytes to the link's value and process-message decoders, as the browser
// process or a pagehost receives them from the other. Whatever decodes encodes to bytes
// that decode to an equal value and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/link/wire_codec.h"

namespace {

void CheckValue(const uint8_t* data, size_t size) {
  CefRefPtr<CefValue> value = cefshim::DecodeValue(data, size);
  if (!value)
    return;
  const std::string bytes = cefshim::EncodeValue(value);
  CefRefPtr<CefValue> again = cefshim::DecodeValue(bytes.data(), bytes.size());
  if (!again || !again->IsEqual(value) || cefshim::EncodeValue(again) != bytes)
    std::abort();
}

void CheckProcessMessage(const uint8_t* data, size_t size) {
  CefRefPtr<CefProcessMessage> message = cefshim::DecodeProcessMessage(data, size);
  if (!message)
    return;
  // Received messages and their arguments are read-only.
  if (!message->IsReadOnly() || !message->GetArgumentList()->IsReadOnly())
    std::abort();
  const std::string bytes = cefshim::EncodeProcessMessage(message);
  CefRefPtr<CefProcessMessage> again = cefshim::DecodeProcessMessage(bytes.data(), bytes.size());
  if (!again || again->GetName().ToString() != message->GetName().ToString() ||
      !again->GetArgumentList()->IsEqual(message->GetArgumentList()) ||
      cefshim::EncodeProcessMessage(again) != bytes)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckValue(data, size);
  CheckProcessMessage(data, size);
  return 0;
}
