/*
 * Runs a page function inside its script context, either at once or from a task posted to the
 * renderer thread. Both posting functions end in the direct call, so its checks are made when the
 * task runs, not when it is posted.
 */
#include "pagehost/bridges/page_function_call.h"

#include <utility>

#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace pagehost {

void CallPageFunction(CefRefPtr<CefV8Context> context,
                      CefRefPtr<CefV8Value> function,
                      const CefV8ValueList& arguments) {
  if (!context || !function || !CefCurrentlyOn(TID_RENDERER))
    return;
  context->Enter();
  function->ExecuteFunction(nullptr, arguments);
  context->Exit();
}

void PostPageFunctionCall(CefRefPtr<CefV8Context> context,
                          CefRefPtr<CefV8Value> function,
                          std::function<CefV8ValueList()> arguments) {
  CefPostTask(TID_RENDERER, [context, function, arguments = std::move(arguments)] {
    // The argument maker runs before the context is checked or entered, so it suits values that
    // need no entered context, such as strings and numbers.
    CallPageFunction(context, function, arguments());
  });
}

void PostBridgeFunctionCall(CefRefPtr<BaseBridge> bridge,
                            CefRefPtr<CefV8Value> function,
                            std::function<CefV8ValueList()> arguments) {
  CefPostTask(TID_RENDERER, [bridge, function, arguments = std::move(arguments)] {
    CallPageFunction(bridge->context(), function, arguments());
  });
}

}  // namespace pagehost
