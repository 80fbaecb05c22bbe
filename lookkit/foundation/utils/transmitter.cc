/*
 * Builds the shared instance on first use and never deletes it, so code running at process exit
 * still finds it.
 */
#include "lookkit/foundation/utils/transmitter.h"

namespace tessel::foundation::utils {

Transmitter::Transmitter()
    : mainExecutor_(
          concurrent::scheduler::mainSchedulerFactory().get_value()->get()->newExecutor()) {}

Transmitter& Transmitter::getInstance() {
  static Transmitter* transmitter = new Transmitter();
  return *transmitter;
}

}  // namespace tessel::foundation::utils
