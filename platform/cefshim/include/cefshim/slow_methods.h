// Declares which methods of a native object that pagehost mounts for a page may take long
// (unpacking an archive, a network round trip, hashing a large file, a call into another
// engine). The page calls those through a path that blocks only its own page, with no time
// bound; every other call is a fast call that the browser waits for only a few seconds
// (a slower answer gives the page undefined, and the call's callbacks arrive as pushes).
// Call on the renderer thread, before the object is handed to the page (for example in
// OnContextCreated).
#pragma once

#include <string>
#include <vector>

#include "include/cef_v8.h"

namespace cefshim {

// False when |object| is not a native object made with CefV8Value::CreateObject.
bool SetSlowMethods(CefRefPtr<CefV8Value> object, std::vector<std::string> method_names);

}  // namespace cefshim
