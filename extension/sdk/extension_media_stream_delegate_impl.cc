#include "extension/sdk/extension_media_stream_delegate_impl.h"

#include <cstring>

#include "ceflib/common/ipc/frame_codec.h"
#include "extension/ipc/channel_server.h"
#include "extension/ipc/context.h"

namespace sdk_extension {

void ExtensionMediaStreamDelegateImpl::PushVideoFrame(const char* user_id,
                                                      const sdk::extension::VideoFrame& frame) {
  ipc::VideoFrameHeader header;
  header.type = frame.type;
  header.y_stride = frame.y_stride;
  header.u_stride = frame.u_stride;
  header.v_stride = frame.v_stride;
  header.width = frame.width;
  header.height = frame.height;
  header.rotation = frame.rotation;
  header.render_time = static_cast<int32_t>(static_cast<uint32_t>(frame.render_time_ms));
  ipc::PacketBlock block = ipc::EncodeVideoFrame(user_id ? user_id : "", header, frame.y_buffer,
                                                 frame.u_buffer, frame.v_buffer);
  if (!block)
    return;  // refused sizes or no buffer: the frame is dropped
  if (std::shared_ptr<ipc::ChannelServer> server = ipc::Context::GetInstance()->channel_server())
    server->SendBlock(std::move(block), ipc::ChannelServer::kSendNewestOnly);
}

}  // namespace sdk_extension
