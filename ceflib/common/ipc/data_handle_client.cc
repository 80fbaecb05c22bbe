/*
 * Sorts one complete payload by its kind, decodes it into views over the payload bytes and calls
 * the matching virtual handler. Event and reply texts are copied into temporary strings for the
 * call, while a video frame is passed as views.
 */
#include "ceflib/common/ipc/data_handle_client.h"

namespace ipc {

void DataHandleClient::HandleData(const char* data, int length) {
  if (!data || length <= 0)
    return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const size_t size = static_cast<size_t>(length);
  bool ok = true;
  switch (PayloadKind(bytes, size)) {
    case kFrameKindVideo: {
      VideoFrameView frame;
      ok = DecodeVideoFrame(bytes, size, &frame);
      if (ok)
        OnVideoFrame(frame);
      break;
    }
    case kFrameKindEvent: {
      EventView event;
      ok = DecodeEvent(bytes, size, &event);
      if (ok)
        OnExtensionEvent(std::string(event.extension_id), std::string(event.name),
                         std::string(event.data));
      break;
    }
    case kFrameKindMethodReply: {
      MethodReplyView reply;
      ok = DecodeMethodReply(bytes, size, &reply);
      if (ok)
        OnMethodReply(std::string(reply.json));
      break;
    }
    default:
      break;  // other kinds mean nothing to a client
  }
  // An unknown kind leaves ok true, so just a known kind that failed to decode is counted.
  if (!ok)
    ++dropped_;
}

}  // namespace ipc
