// CefDialogHandler: the engine's handler for file dialogs. This layer never calls it: clients
// answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefDialogHandler : public virtual CefBaseRefCounted {};
