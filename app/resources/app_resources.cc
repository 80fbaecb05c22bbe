/*
 * Registers the compiled-in resources once per process, even when threads call concurrently.
 */
#include "app/resources/app_resources.h"

#include <QtGlobal>

#include <mutex>

static void RegisterAppResources() {
  Q_INIT_RESOURCE(app_resources);
}

void initAppResources() {
  static std::once_flag once;
  std::call_once(once, &RegisterAppResources);
}
