// CCefManager: the exported singleton through which the main program starts the browser
// engine in its own process, runs the engine's message loop and shuts the engine down.
// The main program calls, on its GUI thread (which becomes the engine's UI thread):
// getInstance, initializeCef (after PageCore::SetCallback), creates its views, then
// runMessageLoop until a handler calls quitMessageLoop, and uninitializeCef at exit.
#pragma once

#include <cstdint>
#include <string>

#include "ceflib/common/browser/pagecore_export.h"

class PAGECORE_EXPORT CCefManager {
 public:
  static CCefManager& getInstance();

  CCefManager& operator=(const CCefManager& other);

  // Only the call that brings the initialisation count to 1 starts the engine; every call
  // reports "app_start".
  void initializeCef(void* instance);
  // Only the call that brings the count back to 0 saves the cloud settings and shuts the
  // engine down.
  void uninitializeCef();
  void runMessageLoop();
  void quitMessageLoop();
  void SetShellOpenUrl(std::string url);

 protected:
  CCefManager();
  ~CCefManager();

 private:
  int64_t init_count_ = 0;
};
