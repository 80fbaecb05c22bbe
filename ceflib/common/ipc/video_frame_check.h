// The bounds check every client end applies to a decoded video frame before handing its
// planes on.
#pragma once

#include "ceflib/common/ipc/data_dispatch.h"
#include "ceflib/common/ipc/frame_codec.h"

namespace ipc {

// The picture of a decoded frame when every plane, read row by row with its own stride,
// lies inside the bytes the payload carries for it; false otherwise.
bool CheckedVideoFrame(const VideoFrameView& frame, VideoFrameArgs* out);

}  // namespace ipc
