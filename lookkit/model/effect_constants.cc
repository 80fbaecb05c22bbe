/*
 * Hands out one shared constant object, created on the first call.
 */
#include "lookkit/model/effect_constants.h"

namespace lookhub::common {

const EffectConstants& EffectConstants::getInstance() {
  static const EffectConstants instance;
  return instance;
}

}  // namespace lookhub::common
