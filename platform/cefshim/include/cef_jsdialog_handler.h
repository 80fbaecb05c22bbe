// CefJSDialogHandler: the engine's handler for alert, confirm and prompt dialogs. This layer never
// calls it: clients answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefJSDialogHandler : public virtual CefBaseRefCounted {};
