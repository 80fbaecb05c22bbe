// What the update bridge relies on of the browser side: the browser's update callback turns
// each update event into one "msg_updateInfo" message whose text a page listener receives
// unchanged, a JSON object with one member named after the event. The browser's callback
// and the renderer's bridge run together here, the first's messages handed to the second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/browser/update/update_callback_impl.h"
#include "ceflib/common/config.h"
#include "pagehost/bridges/update_bridge.h"
#include "platform/cefshim/testing/fake_browser.h"
#include "testing/renderer_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using cefshim::fakes::FakeRendererPage;
using cefshim::fakes::ScopedRendererThread;

// The browser-side page: its main frame hands what the browser sends to the renderer's
// bridge, as the engine would.
class BridgeFrame : public cefshim::fakes::FakeFrame {
 public:
  BridgeFrame(cefshim::fakes::FakeBrowser* browser, CefRefPtr<BaseBridge> bridge)
      : FakeFrame(browser, 1, true), bridge_(bridge) {}
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    bool handled = false;
    if (target == PID_RENDERER)
      bridge_->OnProcessMessageReceived(nullptr, PID_BROWSER, message, handled);
  }

 private:
  CefRefPtr<BaseBridge> bridge_;
};

class BridgeBrowser : public cefshim::fakes::FakeBrowser {
 public:
  explicit BridgeBrowser(CefRefPtr<BaseBridge> bridge)
      : FakeBrowser(3, nullptr, false), frame_(new BridgeFrame(this, bridge)) {}
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_; }

 private:
  CefRefPtr<BridgeFrame> frame_;
};

class NoHost : public CefBrowserDelegate {};

TEST(UpdateContractTest, EveryUpdateEventReachesThePageListenerAsOneMemberJson) {
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", program.path());
  program.WriteFile("config.json", R"({"version":"3.3.0","app":"lessons"})");
  util::LoadConfig(true);
  ScopedRendererThread thread;
  FakeRendererPage page;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<BaseBridge> bridge = MakeUpdateBridge({page.context(), page.browser(), object, ""});
  page.CallFromPage(object->GetValue("addListener"),
                    {CefV8Value::CreateString("msg_updateInfo"), page.MakePageFunction(1)});

  NoHost host;
  CefRefPtr<client::UpdateCallbackImpl> callback = new client::UpdateCallbackImpl();
  callback->SetBrowser(new BridgeBrowser(bridge), &host);
  callback->onNewVersion("3.4.0", "notes", "silent");
  callback->onDownloadProgress(1000, 10, 5);
  callback->onDownloadResult("SUCCESS", "");
  callback->onDownloadResult("FAILED", "disk full");  // a failure is an update error
  callback->onInstallProgress(40);
  callback->onInstallResult("SUCCESS", "");
  callback->onInstallResult("ROLLBACK", "locked");
  callback->onMsgError("m");
  callback->onUpdateError("u");
  callback->CancelUpdate();  // unbinds the page
  callback->onMsgError("late");

  std::vector<std::string> texts;
  for (const auto& call : page.invocations().InvocationsOf(1))
    texts.push_back(call.arguments.at(0)->GetStringValue().ToString());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"onNewVersion":{"msg":"notes","strategy":"silent","version":"3.4.0"}})",
                       R"({"onDownloadProgress":{"speed":5,"totalSize":1000,"transSize":10}})",
                       R"({"onDownloadResult":{"error":"","result":"SUCCESS"}})",
                       R"({"onUpdateError":{"error":"disk full"}})",
                       R"({"onInstallProgress":{"step":40}})",
                       R"({"onInstallResult":{"error":"","result":"SUCCESS"}})",
                       R"({"onUpdateError":{"error":"locked"}})",
                       R"({"onMsgError":{"error":"m"}})",
                       R"({"onUpdateError":{"error":"u"}})",
                   }));
  callback = nullptr;
  PageCore_UpdateRelease();
  PageCore_ReInit();
  bridge->Release();
}

}  // namespace
