#include "pagehost/process_hooks.h"

namespace pagehost_hooks {

void StartUseReport(bool enable,
                    int32_t sampling_interval,
                    const std::string& main_process_id,
                    const std::string& ipc_uuid,
                    const std::string& type_name) {}

void BlockModuleLoads() {}

void RelayCallMethodReply(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {}

void RelayExtensionEventData(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {}

}  // namespace pagehost_hooks
