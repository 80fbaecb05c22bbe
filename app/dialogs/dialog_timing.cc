/*
 * Keeps both durations in function-local statics whose returned references let callers overwrite
 * them.
 */
#include "app/dialogs/dialog_timing.h"

namespace dialogtiming {

int& countdownTickMs() {
  static int value = 1000;
  return value;
}

int& toastMs() {
  static int value = 5000;
  return value;
}

}  // namespace dialogtiming
