#include "ceflib/common/browser/ipc/client_handler_browser.h"

#include <unistd.h>

#include <vector>

#include "ceflib/common/browser/ipc/data_handle_client_browser.h"
#include "ceflib/common/browser_use_report.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "platform/os/program_dir.h"

namespace ipc {

Json::Value MakeCallbackInfo(const CallbackInfo& info) {
  Json::Value value(Json::objectValue);
  value["callback_id"] = info.callback_id;
  value["message_name"] = info.message_name;
  value["browser_id"] = info.browser_id;
  return value;
}

std::string BuildCallMethodRequest(const std::string& extension_id,
                                   const std::string& method,
                                   const std::string& args,
                                   const CallbackInfo& info) {
  Json::Value param(Json::objectValue);
  param["extension_id"] = extension_id;
  param["method"] = method;
  param["method_len"] = static_cast<int>(method.size());
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  if (reader->parse(args.data(), args.data() + args.size(), &parsed, nullptr))
    param["args"] = parsed;
  else
    param["args"] = args;
  param["args_len"] = static_cast<int>(args.size());
  Json::Value root(Json::objectValue);
  root["function"] = "CallMethod";
  root["param"] = param;
  root["callback_info"] = MakeCallbackInfo(info);
  return root.toStyledString();
}

ClientHandlerBrowser* ClientHandlerBrowser::GetInstance() {
  static ClientHandlerBrowser* instance = new ClientHandlerBrowser();
  return instance;
}

void ClientHandlerBrowser::CallMethod(const std::string& extension_id,
                                      const std::string& method,
                                      const std::string& args,
                                      const CallbackInfo& info) {
  if (!channel())
    return;
  Send(BuildCallMethodRequest(extension_id, method, args, info));
}

std::string ClientHandlerBrowser::GetExtensionProcessPath() {
  std::string path = plat::ProgramDir() + "/extension";
  util::SCString("ClientHandlerBrowser::GetExtensionProcessPath", path);
  return path;
}

bool ClientHandlerBrowser::RunExtensionProcess() {
  if (!channel())
    return false;
  const std::string pid = std::to_string(getpid());
  std::vector<std::string> args = {"--type=extension", "--ipcname=" + channel_name(),
                                   "--ipcuuid=" + util::GetProcessGuid(), "--mainprocessid=" + pid,
                                   "--parentprocessid=" + pid};
  bool ok = StartExtensionProcess(GetExtensionProcessPath(), args);
  comm::BrowserUseReport::GetInstance()->SetVideoTagRender(ok);
  std::string cmd_line;
  for (const std::string& arg : args)
    cmd_line += (cmd_line.empty() ? "" : " ") + arg;
  util::SCString("ClientHandlerBrowser::RunExtensionProcess",
                 std::string(ok ? "1" : "0") + " cmd_line = " + cmd_line);
  return ok;
}

std::shared_ptr<DataHandle> ClientHandlerBrowser::CreateDataHandle() {
  return std::make_shared<DataHandleClientBrowser>();
}

}  // namespace ipc
