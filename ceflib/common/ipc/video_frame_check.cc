#include "ceflib/common/ipc/video_frame_check.h"

namespace ipc {

namespace {

// Whether rows of |width| bytes, |stride| apart, fit in |available| bytes.
bool PlaneFits(int64_t stride, int64_t width, int64_t rows, size_t available) {
  if (stride < width || rows < 1)
    return false;
  return uint64_t(stride * (rows - 1) + width) <= available;
}

}  // namespace

bool CheckedVideoFrame(const VideoFrameView& frame, VideoFrameArgs* out) {
  const VideoFrameHeader& h = frame.header;
  if (h.width < 1 || h.height < 1)
    return false;
  const int64_t chroma_width = (int64_t(h.width) + 1) / 2;
  const int64_t chroma_rows = (int64_t(h.height) + 1) / 2;
  if (!PlaneFits(h.y_stride, h.width, h.height, frame.y_size) ||
      !PlaneFits(h.u_stride, chroma_width, chroma_rows, frame.uv_size) ||
      !PlaneFits(h.v_stride, chroma_width, chroma_rows, frame.uv_size))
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
