/*
 * Forwards each call straight to its collaborator and keeps no state of its own, so what a call
 * does, and in what order calls may come, is decided by the object reached through GetInstance or
 * by InstallModuleLoadBlock.
 */
#include "pagehost/process_hooks.h"

#include "ceflib/common/sub_process_use_report.h"
#include "pagehost/ipc/browser_call_relay.h"
#include "pagehost/module_load_block.h"

namespace pagehost_hooks {

void StartUseReport(bool enable,
                    int32_t sampling_interval,
                    const std::string& main_process_id,
                    const std::string& ipc_uuid,
                    const std::string& type_name) {
  comm::SubProcessUseReport::GetInstance()->Start(enable, sampling_interval, main_process_id,
                                                  ipc_uuid, type_name);
}

void BlockModuleLoads() {
  InstallModuleLoadBlock();
}

void RelayCallMethodReply(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
  BrowserCallRelay::GetInstance()->OnCallMethodReply(browser, message);
}

// The browser stops here: the relay's event handler takes the message alone, while the reply
// handler gets both.
void RelayExtensionEventData(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
  BrowserCallRelay::GetInstance()->OnExtensionEventData(message);
}

}  // namespace pagehost_hooks
