// CefRenderHandler: the engine's handler for windowless (off-screen) painting. This layer never
// calls it: clients answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefRenderHandler : public virtual CefBaseRefCounted {};
