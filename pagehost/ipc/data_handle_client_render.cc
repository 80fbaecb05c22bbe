/*
 * Brings replies and events to the renderer thread before they reach DataDispatchRender, calling
 * it directly when already there, while a frame is checked and delivered within the receiving
 * call.
 */
#include "pagehost/ipc/data_handle_client_render.h"

#include "ceflib/common/ipc/video_frame_check.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "pagehost/ipc/data_dispatch_render.h"

namespace ipc {

void DataHandleClientRender::OnMethodReply(const std::string& text) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    // The task can run after this call has returned, when the referenced text may be gone, so the
    // closure owns a copy.
    CefPostTask(TID_RENDERER,
                CefCreateClosureTask([text] { DataDispatchRender::GetInstance()->OnReply(text); }));
    return;
  }
  DataDispatchRender::GetInstance()->OnReply(text);
}

void DataHandleClientRender::OnExtensionEvent(const std::string& extension_id,
                                              const std::string& name,
                                              const std::string& data) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    CefPostTask(TID_RENDERER, CefCreateClosureTask([extension_id, name, data] {
                  DataDispatchRender::GetInstance()->OnExtensionEvent(extension_id, name, data);
                }));
    return;
  }
  DataDispatchRender::GetInstance()->OnExtensionEvent(extension_id, name, data);
}

void DataHandleClientRender::OnVideoFrame(const VideoFrameView& frame) {
  VideoFrameArgs args;
  // A frame is not posted, because its planes are valid only during this call; the sink has to
  // finish with them before it returns.
  if (CheckedVideoFrame(frame, &args))
    DataDispatchRender::GetInstance()->OnVideoFrame(args);
}

}  // namespace ipc
