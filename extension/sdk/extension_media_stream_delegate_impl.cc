#include "extension/sdk/extension_media_stream_delegate_impl.h"

#include <cstring>

#include "ceflib/common/ipc/frame_codec.h"
#include "extension/ipc/channel_server.h"
#include "extension/ipc/context.h"

namespace sdk_extension {

void ExtensionMediaStreamDelegateImpl::PushVideoFrame(const char* user_id,
                                                      const velartc::VideoFrame& frame) {
  ipc::VideoFrameHeader header;
  header.type = frame.type;
  header.y_stride = frame.yStride;
  header.u_stride = frame.uStride;
  header.v_stride = frame.vStride;
  header.width = frame.width;
  header.height = frame.height;
  header.rotation = frame.rotation;
  header.render_time = static_cast<int32_t>(static_cast<uint32_t>(frame.renderTimeMs));
  ipc::PacketBlock block = ipc::EncodeVideoFrame(user_id ? user_id : "", header, frame.yBuffer,
                                                 frame.uBuffer, frame.vBuffer);
  if (!block)
    return;  // refused sizes or no buffer: the frame is dropped
  if (std::shared_ptr<ipc::ChannelServer> server = ipc::Context::GetInstance()->channel_server())
    server->SendBlock(std::move(block), ipc::ChannelServer::kSendNewestOnly);
}

}  // namespace sdk_extension
