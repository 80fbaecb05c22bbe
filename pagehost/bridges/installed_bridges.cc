/*
 * Fills JSBridge's process-wide factory slots, one per child service plus one for real-time
 * bridges, and at shutdown passes the end of work on to the database bridge. No bridge is built
 * here: JSBridge calls a factory only when a page object is mounted or an engine is requested. The
 * slots must therefore be filled first, since a child whose slot is empty is skipped.
 */
#include "pagehost/bridges/installed_bridges.h"

#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ai/ai_callback.h"
#include "pagehost/bridges/app_bridge.h"
#include "pagehost/bridges/db_bridge.h"
#include "pagehost/bridges/dev_bridge.h"
#include "pagehost/bridges/download_bridge.h"
#include "pagehost/bridges/js_bridge.h"
#include "pagehost/bridges/net_bridge.h"
#include "pagehost/bridges/sys_bridge.h"
#include "pagehost/bridges/time_bridge.h"
#include "pagehost/bridges/update_bridge.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"

void InstallPageBridges() {
  // Each service bridge adds one line here.
  JSBridge::SetChildFactory(JSBridge::Child::kApp, MakeAppBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kUpdate, MakeUpdateBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kDownload, MakeDownloadBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kDB, MakeDBBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kSys, MakeSysBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kNet, MakeNetBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kTime, MakeTimeBridge);
  JSBridge::SetChildFactory(JSBridge::Child::kDev, MakeDevBridge);
  // MakeAIBridge takes three separate values, so a lambda unpacks the arguments; the cloud
  // settings are not handed on.
  JSBridge::SetChildFactory(JSBridge::Child::kAI, [](const JSBridge::ChildArgs& args) {
    return MakeAIBridge(args.context, args.browser, args.object);
  });
  AICallback::RegisterWithSinks();
  JSBridge::SetRtcFactory([](const JSBridge::ChildArgs& args, CefRefPtr<BaseBridge> ai) {
    return MakeVelaBridge(args.context, args.browser, args.object, ai);
  });
  // Events of "vela" and frames from the separate real-time process.
  VelaCallback::Install();
}

void FinishPageBridges() {
  DBBridge::FinishWrites();
}
