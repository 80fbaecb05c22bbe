// The update exports: each forwards to the process's update driver.
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/browser/update/update_driver.h"

// Only the first call takes effect while the driver is initialised: a later one returns without
// passing on its |callback|, so the earlier registration is not replaced from here.
void PageCore_UpdateInit(PQ::UpdateCallBack* callback) {
  UpdateDriver& driver = UpdateDriver::getInstance();
  if (!driver.IsInited())
    driver.Init(callback);
}

// Without a driver that is initialised this does nothing, so an unmatched release never reaches
// UnInit.
void PageCore_UpdateRelease() {
  UpdateDriver& driver = UpdateDriver::getInstance();
  if (driver.IsInited())
    driver.UnInit();
}

// Forwards without the IsInited check that the two functions above make.
void PageCore_ReInit() {
  UpdateDriver::getInstance().ReInit();
}

void PageCore_UpdateCheckNewVersion(bool manual) {
  UpdateDriver::getInstance().check_updates(manual);
}

void PageCore_UpdateDownloadStart() {
  UpdateDriver::getInstance().start_download();
}

void PageCore_UpdateDownloadStop() {
  UpdateDriver::getInstance().stop_download();
}

void PageCore_UpdateInstall() {
  UpdateDriver::getInstance().start_install();
}

void PageCore_UpdateInstallNoRun() {
  UpdateDriver::getInstance().start_install_no_run();
}

void PageCore_UpdateInstallThenRun() {
  UpdateDriver::getInstance().start_install_then_run();
}

// Differs from PageCore_UpdateStartEx only in the flag, false here and true there.
void PageCore_UpdateStart() {
  UpdateDriver::getInstance().start_update(false);
}

void PageCore_UpdateStartEx() {
  UpdateDriver::getInstance().start_update(true);
}

void PageCore_UpdateExit() {
  UpdateDriver::getInstance().exit_update();
}
