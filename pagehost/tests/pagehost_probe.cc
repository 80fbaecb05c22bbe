// pagehost with one probe bridge in place of "Sys", for the end-to-end tests of the call
// paths: sleep(ms) blocks its renderer for ms and is declared slow; echo(value) answers at
// once; pid() answers the process id. Its Downloader waits 10 ms after each entry it unpacks,
// so that a page's unzip lasts long enough for another page's calls to be seen meanwhile,
// however fast the machine.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/installed_bridges.h"
#include "pagehost/bridges/js_bridge.h"
#include "pagehost/child_process.h"
#include "pagehost/files/download_folder.h"

namespace {

class ProbeBridge : public BaseBridge {
 public:
  explicit ProbeBridge(const JSBridge::ChildArgs& args) : BaseBridge(args.context, args.browser) {
    AddFunctions(args.object, {"sleep", "echo", "pid"}, {"sleep"});
  }
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    const std::string method = name.ToString();
    if (method == "sleep") {
      const int ms = arguments.empty() ? 0 : std::min(arguments[0]->GetIntValue(), 30000);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
      retval = CefV8Value::CreateInt(ms);
    } else if (method == "echo") {
      retval = arguments.empty() ? CefV8Value::CreateUndefined() : arguments[0];
    } else if (method == "pid") {
      retval = CefV8Value::CreateInt(static_cast<int32_t>(getpid()));
    } else {
      return false;
    }
    return true;
  }
  IMPLEMENT_BRIDGE_REFCOUNTING(ProbeBridge);
};

void InstallWithProbe() {
  InstallPageBridges();
  JSBridge::SetChildFactory(JSBridge::Child::kSys, [](const JSBridge::ChildArgs& args) {
    return CefRefPtr<BaseBridge>(new ProbeBridge(args));
  });
}

}  // namespace

int main(int argc, char** argv) {
  pagehost::DownloadFolder::SetEntryHookForTesting(
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
  return pagehost::RunChildProcess(argc, argv, InstallWithProbe, FinishPageBridges);
}
