/*
 * Builds the shared instance on first call; C++ makes that initialisation thread-safe.
 */
#include "lookkit/task/net_constants.h"

namespace lookhub {

const NetConstants& NetConstants::getInstance() {
  static const NetConstants instance;
  return instance;
}

}  // namespace lookhub
