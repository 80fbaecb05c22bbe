// Where a page is in running what pagehost calls of it. A page function that a native
// object calls during the page's call of it runs before that call returns (it travels in the
// call's answer); one called at any other time is pushed and runs once the page's script is
// free, in the order of the calls. A native object whose answers must keep the page's call
// order across both ways asks here whether the page has run a push yet: each page call
// tells pagehost the last pushed call it has run. Renderer thread only.
#pragma once

#include <cstdint>

#include "include/cef_v8.h"

namespace cefshim {

// The sequence number of the last page function call queued to |context|: pushed, or
// carried in a call's answer (0: none yet, or no context).
uint64_t LastPageFunctionCall(CefRefPtr<CefV8Context> context);

// Whether the page of |context| has run the pushed page function call |sequence|, as its
// latest page call told. True once the page's push connection is gone (no push will run
// there any more); false without a context.
bool PageHasRunPush(CefRefPtr<CefV8Context> context, uint64_t sequence);

}  // namespace cefshim
