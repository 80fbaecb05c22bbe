/*
 * Forwards a message to the given process through the browser's main frame, and silently drops it
 * when browser, message or frame is missing.
 */
#include "ceflib/common/util/send_process_message.h"

#include "include/cef_frame.h"

namespace util {

void SendProcessMessage(CefRefPtr<CefBrowser> browser,
                        CefProcessId target_process,
                        CefRefPtr<CefProcessMessage> message) {
  if (!browser || !message)
    return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame)
    return;
  frame->SendProcessMessage(target_process, message);
}

}  // namespace util
