/*
 * Encodes an event into a frame tagged with the extension id and passes it to the current channel
 * server; without a frame or a server the event is dropped silently.
 */
#include "extension/sdk/event_notify_impl.h"

#include "ceflib/common/ipc/frame_codec.h"
#include "extension/ipc/context.h"

namespace ipc {

void EventNotifyImpl::Notify(const char* name, int name_length, const char* data, int data_length) {
  // A negative length would become a huge size_t in the casts below.
  if (name_length < 0 || data_length < 0)
    return;
  PacketBlock frame =
      EncodeEventFrame(extension_id_, name, size_t(name_length), data, size_t(data_length));
  if (!frame)
    return;
  if (std::shared_ptr<ChannelServer> server = Context::GetInstance()->channel_server())
    server->SendBlock(std::move(frame), ChannelServer::kSendInOrder);
}

}  // namespace ipc
