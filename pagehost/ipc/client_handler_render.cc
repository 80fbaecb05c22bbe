/*
 * Builds the extension's command line from the channel's name and the identifiers held by the
 * usage report, then hands it with the program's path to the start routine it shares through its
 * base. The single handler is made on first use, and incoming data is decoded by the
 * DataHandleClientRender it supplies.
 */
#include "pagehost/ipc/client_handler_render.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "ceflib/common/sub_process_use_report.h"
#include "ceflib/common/util/events.h"
#include "pagehost/ipc/data_handle_client_render.h"

namespace ipc {

ClientHandlerRender* ClientHandlerRender::GetInstance() {
  static std::atomic<ClientHandlerRender*> instance{nullptr};
  static std::mutex mutex;
  ClientHandlerRender* handler = instance.load(std::memory_order_acquire);
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object.
  if (handler)
    return handler;
  std::lock_guard<std::mutex> lock(mutex);
  // Another thread may have created it during the wait for the mutex.
  handler = instance.load(std::memory_order_relaxed);
  if (!handler) {
    // Kept until the process ends.
    handler = new ClientHandlerRender();
    instance.store(handler, std::memory_order_release);
  }
  return handler;
}

std::string ClientHandlerRender::GetExtensionProcessPath() {
  return ExtensionPathInProgramFolder("ClientHandlerRender::GetExtensionProcessPath");
}

bool ClientHandlerRender::RunExtensionProcess() {
  if (!channel())
    return false;
  comm::SubProcessUseReport* report = comm::SubProcessUseReport::GetInstance();
  // An identifier the report does not have leaves its switch in place with nothing after the
  // equals sign.
  std::vector<std::string> args = {"--type=extension", "--ipcname=" + channel_name(),
                                   "--ipcuuid=" + report->GetIpcUuid(),
                                   "--mainprocessid=" + report->GetMainProcessId(),
                                   "--parentprocessid=" + std::to_string(getpid())};
  return StartAndReportExtensionProcess("ClientHandlerRender::RunExtensionProcess",
                                        GetExtensionProcessPath(), args);
}

std::shared_ptr<DataHandle> ClientHandlerRender::CreateDataHandle() {
  return std::make_shared<DataHandleClientRender>();
}

}  // namespace ipc
