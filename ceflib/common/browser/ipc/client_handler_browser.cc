/*
 * Supplies the browser-specific parts of the connection to the extension program: which program to
 * run, with which switches, and what decodes its payloads. A start needs a channel first, because
 * the program is told the channel's name on its command line. The outcome of the start, good or
 * bad, goes to the use report before it is returned.
 */
#include "ceflib/common/browser/ipc/client_handler_browser.h"

#include <unistd.h>

#include <vector>

#include "ceflib/common/browser/browser_use_report.h"
#include "ceflib/common/browser/ipc/data_handle_client_browser.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"

namespace ipc {

ClientHandlerBrowser* ClientHandlerBrowser::GetInstance() {
  static ClientHandlerBrowser* instance = new ClientHandlerBrowser();
  return instance;
}

std::string ClientHandlerBrowser::GetExtensionProcessPath() {
  return ExtensionPathInProgramFolder("ClientHandlerBrowser::GetExtensionProcessPath");
}

bool ClientHandlerBrowser::RunExtensionProcess() {
  if (!channel())
    return false;
  // Both id switches get this same value: the browser is the main process and also the direct
  // parent.
  const std::string pid = std::to_string(getpid());
  std::vector<std::string> args = {"--type=extension", "--ipcname=" + channel_name(),
                                   "--ipcuuid=" + util::GetProcessGuid(), "--mainprocessid=" + pid,
                                   "--parentprocessid=" + pid};
  bool ok = StartAndReportExtensionProcess("ClientHandlerBrowser::RunExtensionProcess",
                                           GetExtensionProcessPath(), args);
  comm::BrowserUseReport::GetInstance()->SetVideoTagRender(ok);
  return ok;
}

std::shared_ptr<DataHandle> ClientHandlerBrowser::CreateDataHandle() {
  return std::make_shared<DataHandleClientBrowser>();
}

}  // namespace ipc
