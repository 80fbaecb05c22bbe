// A renderer's decoder of what its extension process sends: method replies and events move
// to the renderer thread (posted with copies of their texts when they arrive elsewhere)
// and go to DataDispatchRender there; video frames stay on the receive thread and go on
// only when every plane, by its own stride, lies inside the payload.
#pragma once

#include "ceflib/common/ipc/data_handle_client.h"

namespace ipc {

class DataHandleClientRender : public DataHandleClient {
 public:
  void OnMethodReply(const std::string& text) override;
  void OnExtensionEvent(const std::string& extension_id,
                        const std::string& name,
                        const std::string& data) override;
  void OnVideoFrame(const VideoFrameView& frame) override;
};

}  // namespace ipc
