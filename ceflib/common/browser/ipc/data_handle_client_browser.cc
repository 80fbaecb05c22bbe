/*
 * Hands each decoded payload to the browser's dispatcher. Replies are posted to the IO thread
 * unless already there, while events and frames are passed on within the call, a frame only once
 * CheckedVideoFrame has accepted it.
 */
#include "ceflib/common/browser/ipc/data_handle_client_browser.h"

#include "ceflib/common/browser/ipc/data_dispatch_browser.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace ipc {

void DataHandleClientBrowser::OnMethodReply(const std::string& text) {
  if (!CefCurrentlyOn(TID_IO)) {
    // The text is captured by value because the caller's string may be gone when the task runs;
    // the decoder itself is not captured, so it may go first.
    CefPostTask(TID_IO, CefCreateClosureTask([text] {
                  DataDispatchBrowser::GetInstance()->DispatchMethodReply(text);
                }));
    return;
  }
  DataDispatchBrowser::GetInstance()->DispatchMethodReply(text);
}

void DataHandleClientBrowser::OnExtensionEvent(const std::string& extension_id,
                                               const std::string& name,
                                               const std::string& data) {
  DataDispatchBrowser::GetInstance()->OnExtensionEvent(extension_id, name, data);
}

void DataHandleClientBrowser::OnVideoFrame(const VideoFrameView& frame) {
  VideoFrameArgs args;
  if (CheckedVideoFrame(frame, &args))
    DataDispatchBrowser::GetInstance()->OnVideoFrame(args);
}

}  // namespace ipc
