// CefFocusHandler: the engine's handler for focus changes. This layer never calls it: clients
// answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefFocusHandler : public virtual CefBaseRefCounted {};
