#include "pagehost/bridges/installed_bridges.h"

#include "pagehost/bridges/js_bridge.h"

void InstallPageBridges() {
  // Each service bridge adds one line here, for example
  //   JSBridge::SetChildFactory(JSBridge::Child::kDB, MakeDBBridge);
}
