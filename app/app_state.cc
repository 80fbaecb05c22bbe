#include "app/app_state.h"

bool relaunchWithClearCache = false;
