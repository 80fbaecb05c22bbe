#include "extension/sdk/extension_media_stream_delegate_impl.h"

#include <cstring>
#include <vector>

#include "base/common/i420_geometry.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "extension/ipc/channel_server.h"
#include "extension/ipc/context.h"

namespace sdk_extension {

namespace {

// The frame packet carries u_stride x height / 2 bytes of each chroma plane (rounded down),
// which for an odd height is half a row short of the (height + 1) / 2 rows the client end
// reads, unless the stride is at least twice the chroma width. A frame whose planes would
// not arrive whole gets its chroma planes copied at such a stride (2 x chroma width, the
// padding zero), so the packet holds every chroma row.
class WholeChroma {
 public:
  // Rewrites |header|'s chroma strides and |u|, |v| when the planes as given would not
  // arrive whole; leaves them alone otherwise.
  void Fit(ipc::VideoFrameHeader* header, const uint8_t** u, const uint8_t** v) {
    const plat::I420Geometry picture{header->width, header->height, header->y_stride,
                                     header->u_stride, header->v_stride};
    size_t y_size = 0, uv_size = 0;
    if (!*u || !*v || !plat::IsI420GeometryValid(picture) ||
        !ipc::VideoPlaneSizes(*header, &y_size, &uv_size) ||
        plat::I420PlanesFit(picture, y_size, uv_size, uv_size))
      return;
    const int64_t chroma_width = plat::I420ChromaSize(header->width);
    const int64_t rows = plat::I420ChromaSize(header->height);
    const int64_t stride = 2 * chroma_width;
    header->u_stride = header->v_stride = static_cast<int32_t>(stride);
    *u = Copy(*u, picture.u_stride, chroma_width, rows, stride, &u_);
    *v = Copy(*v, picture.v_stride, chroma_width, rows, stride, &v_);
  }

 private:
  static const uint8_t* Copy(const uint8_t* plane,
                             int64_t from_stride,
                             int64_t width,
                             int64_t rows,
                             int64_t stride,
                             std::vector<uint8_t>* to) {
    to->assign(static_cast<size_t>(stride * rows), 0);
    for (int64_t row = 0; row < rows; ++row)
      std::memcpy(to->data() + row * stride, plane + row * from_stride, static_cast<size_t>(width));
    return to->data();
  }

  std::vector<uint8_t> u_;
  std::vector<uint8_t> v_;
};

}  // namespace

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
  const uint8_t* u = frame.uBuffer;
  const uint8_t* v = frame.vBuffer;
  WholeChroma chroma;
  chroma.Fit(&header, &u, &v);
  ipc::PacketBlock block =
      ipc::EncodeVideoFrame(user_id ? user_id : "", header, frame.yBuffer, u, v);
  if (!block)
    return;  // refused sizes or no buffer: the frame is dropped
  if (std::shared_ptr<ipc::ChannelServer> server = ipc::Context::GetInstance()->channel_server())
    server->SendBlock(std::move(block), ipc::ChannelServer::kSendNewestOnly);
}

}  // namespace sdk_extension
