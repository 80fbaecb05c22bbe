// The browser's decoder of extension payloads: replies move to the engine's IO thread and
// go to the dispatcher there; events and frames go to it on the receive thread. A frame
// whose planes (each by its own stride) do not fit the payload is dropped.
#pragma once

#include "ceflib/common/ipc/data_dispatch.h"
#include "ceflib/common/ipc/data_handle_client.h"
#include "ceflib/common/ipc/video_frame_check.h"

namespace ipc {

class DataHandleClientBrowser : public DataHandleClient {
 public:
  void OnMethodReply(const std::string& text) override;
  void OnExtensionEvent(const std::string& extension_id,
                        const std::string& name,
                        const std::string& data) override;
  void OnVideoFrame(const VideoFrameView& frame) override;
};

}  // namespace ipc
