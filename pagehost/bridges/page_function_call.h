// Calling a page's function from a bridge: in the bridge's script context, with no
// this-object, on the renderer thread only. Bridges whose answers come from another thread
// post the call; the argument values are made on the renderer thread, when it runs.
#pragma once

#include <functional>

#include "include/cef_v8.h"
#include "pagehost/bridges/base_bridge.h"

namespace pagehost {

// Enters |context|, calls |function| with |arguments| and leaves; the function's result is
// ignored. Nothing happens when either is missing or the caller is not the renderer thread.
void CallPageFunction(CefRefPtr<CefV8Context> context,
                      CefRefPtr<CefV8Value> function,
                      const CefV8ValueList& arguments);

// Posts CallPageFunction to the renderer thread; |arguments| makes the argument list there.
void PostPageFunctionCall(CefRefPtr<CefV8Context> context,
                          CefRefPtr<CefV8Value> function,
                          std::function<CefV8ValueList()> arguments);

// The same in |bridge|'s context as it is when the call runs (none after its Release). For
// answers made off the renderer thread, where the bridge's members must not be read.
void PostBridgeFunctionCall(CefRefPtr<BaseBridge> bridge,
                            CefRefPtr<CefV8Value> function,
                            std::function<CefV8ValueList()> arguments);

}  // namespace pagehost
