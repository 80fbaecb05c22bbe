// File helpers of the engine's API that the bridges use. They do blocking file work, so
// call them off the browser's UI and IO threads.
#pragma once

#include "include/internal/cef_string.h"

// Deletes |path|, a file or a folder. A folder is deleted when it is empty, or with all it
// contains when |recursive| is true. A symbolic link is never followed: the link itself is
// deleted, never what it points to, at the top and inside folders alike. True when the path
// is gone afterwards (also when it did not exist).
bool CefDeleteFile(const CefString& path, bool recursive);
