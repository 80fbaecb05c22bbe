// CefFindHandler: the engine's handler for find-in-page results. This layer never calls it: clients
// answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefFindHandler : public virtual CefBaseRefCounted {};
