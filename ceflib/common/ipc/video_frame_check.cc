/*
 * Copies a decoded frame's header fields and planes into the dispatch arguments once the geometry
 * check accepts the plane sizes; on refusal the output stays untouched.
 */
#include "ceflib/common/ipc/video_frame_check.h"

#include "base/common/i420_geometry.h"

namespace ipc {

bool CheckedVideoFrame(const VideoFrameView& frame, VideoFrameArgs* out) {
  const VideoFrameHeader& h = frame.header;
  // The chroma planes share one byte count but keep separate strides.
  if (!plat::I420PlanesFit({h.width, h.height, h.y_stride, h.u_stride, h.v_stride}, frame.y_size,
                           frame.uv_size, frame.uv_size))
    return false;
  out->name = std::string(frame.user_id);
  out->type = h.type;
  out->width = h.width;
  out->height = h.height;
  out->y_stride = h.y_stride;
  out->u_stride = h.u_stride;
  out->v_stride = h.v_stride;
  out->y = frame.y;
  out->u = frame.u;
  out->v = frame.v;
  out->rotation = h.rotation;
  out->render_time = h.render_time;
  return true;
}

}  // namespace ipc
