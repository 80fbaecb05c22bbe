/*
 * Splits start-up around the QApplication: Qt needs the high-DPI attribute before that object
 * exists, and engine child processes leave before any browser set-up.
 */
#include "tests/e2e/pagecore_host/host_start.h"

#include <QCoreApplication>

#include "ceflib/common/browser/cef_render.h"
#include "ceflib/common/browser/page_core_api.h"

namespace pagecore_host {

void BeforeApplication() {
  PageCore_ClearBoostIpcFile();
  PageCore_SendPV();
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

bool RunIfEngineChild(int* code) {
  if (GetCefProcessType() == BrowserProcess)
    return false;
  *code = CefRender().runSubProcess(nullptr);
  return true;
}

}  // namespace pagecore_host
