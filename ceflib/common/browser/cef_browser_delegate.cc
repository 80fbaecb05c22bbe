#include "ceflib/common/browser/cef_browser_delegate.h"

// The key function: defining it here puts the vtable and type information in PageCore.
void CefBrowserDelegate::OnBrowserCreated(int browser_id) {}
