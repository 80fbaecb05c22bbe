// CefDragHandler: the engine's handler for drag and drop. This layer never calls it: clients
// answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefDragHandler : public virtual CefBaseRefCounted {};
