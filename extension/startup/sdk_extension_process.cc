/*
 * Runs the extension process's serving phase from start to end. Startup gives the context a
 * channel server and a data handle, then blocks in Run until the channel ends. Teardown follows in
 * a fixed order: extensions first, then the server, then the data handle.
 */
#include "extension/startup/sdk_extension_process.h"

#include <memory>

#include "ceflib/common/sc_reporter.h"
#include "ceflib/common/sub_process_use_report.h"
#include "ceflib/common/util/events.h"
#include "extension/ipc/context.h"
#include "extension/parent_watch.h"
#include "extension/sdk/data_handle_server.h"
#include "extension/sdk/extension_manager_impl.h"
#include "extension/startup/parent_loss_guard.h"

int SdkExtensionProcessImpl::Startup(const std::string& channel_name, int parent_process_id) {
  util::SCString("SdkExtensionProcessImpl::Startup", channel_name);
  // Shared by the guard and the server's liveness callback, so it lives as long as either.
  auto parent = std::make_shared<ParentWatch>(static_cast<pid_t>(parent_process_id));
  // Past the channel's own idle check (4 s) and the end that follows it.
  const ParentLossGuard guard(parent, std::chrono::seconds(15));
  ipc::Context* context = ipc::Context::GetInstance();
  auto server = std::make_shared<ipc::ChannelServer>(channel_name, context,
                                                     [parent] { return parent->IsRunning(); });
  context->SetChannelServer(server);
  auto handle = std::make_shared<ipc::DataHandleServer>();
  util::SC("Context::Init", "");
  context->SetDataHandle(handle);
  if (!server->Init()) {
    util::SC("SdkExtensionProcessImpl::Startup", "init fail");
    context->SetChannelServer(nullptr);
    context->SetDataHandle(nullptr);
    return 0;
  }
  SCReporter::SetSuppressed(false);
  comm::SubProcessUseReport::GetInstance()->SetExtensionRun(true);
  server->Run();
  comm::SubProcessUseReport::GetInstance()->SetExtensionRun(false);
  SCReporter::SetSuppressed(true);
  // Runs while the context still holds the server and the data handle.
  sdk_extension::ExtensionManagerImpl::GetInstance()->UnInitExtension();
  util::SC("extension end", "");
  // Drops the local reference first, so that this one does not keep the server alive when the
  // context's is cleared.
  server.reset();
  context->SetChannelServer(nullptr);  // joins the server's threads
  context->SetDataHandle(nullptr);
  return 0;
}
