// Sends a process message through a browser's main frame, the one road from pagehost's
// bridges to the browser process. Any thread (the engine only queues the message).
#pragma once

#include "include/cef_browser.h"
#include "include/cef_process_message.h"

namespace util {

// Nothing happens when |browser| is empty or has no main frame.
void SendProcessMessage(CefRefPtr<CefBrowser> browser,
                        CefProcessId target_process,
                        CefRefPtr<CefProcessMessage> message);

}  // namespace util
