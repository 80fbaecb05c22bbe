// CefPrintHandler: the engine's handler for printing. This layer never calls it: clients
// answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefPrintHandler : public virtual CefBaseRefCounted {};
