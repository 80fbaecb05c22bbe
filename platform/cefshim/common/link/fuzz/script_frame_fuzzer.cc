// Feeds arbitrary bytes to the script transport's call and reply decoders, as a pagehost
// reads a kScriptCall payload and the browser process a kScriptReply payload. A payload
// that decodes starts with exactly the bytes its fields encode to (bytes after them are
// not read). The head alone decodes wherever the whole call does, to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/link/script_call_frame.h"

namespace {

bool StartsWith(const std::string& payload, const std::string& head) {
  return payload.compare(0, head.size(), head) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  cefshim::ScriptCallFrame call;
  if (cefshim::DecodeScriptCall(payload, &call)) {
    if (!StartsWith(payload, cefshim::EncodeScriptCall(call)))
      std::abort();
    cefshim::ScriptCallFrame head;
    if (!cefshim::DecodeScriptCallHead(payload, &head) || head.context_id != call.context_id ||
        head.call_id != call.call_id || head.op != call.op || !head.body.empty())
      std::abort();
  }
  cefshim::ScriptReplyFrame reply;
  if (cefshim::DecodeScriptReply(payload, &reply) &&
      !StartsWith(payload, cefshim::EncodeScriptReply(reply)))
    std::abort();
  return 0;
}
