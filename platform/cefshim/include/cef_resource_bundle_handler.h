// CefResourceBundleHandler: the engine's handler for localized strings and resources. This layer
// never calls it: clients answer none for it, and its operations are left out.
#pragma once

#include "include/cef_base.h"

class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
