// The points where pagehost's start-up and renderer hand over to the usage report
// (comm::SubProcessUseReport), the module-load block and the extension call relay
// (pagehost/ipc); process_hooks.cc is the only place that wires them.
#pragma once

#include <cstdint>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_process_message.h"

namespace pagehost_hooks {

// Start-up, main thread: both "ipcuuid" and "mainprocessid" were given.
void StartUseReport(bool enable,
                    int32_t sampling_interval,
                    const std::string& main_process_id,
                    const std::string& ipc_uuid,
                    const std::string& type_name);

// Start-up, main thread: the cloud asks this device's renderer/"other" processes to block
// module loads.
void BlockModuleLoads();

// Renderer thread: the browser's answer to a relayed extension call
// ("msg_extension_call_method") and an extension event it relays
// ("msg_extension_event_data").
void RelayCallMethodReply(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);
void RelayExtensionEventData(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);

}  // namespace pagehost_hooks
