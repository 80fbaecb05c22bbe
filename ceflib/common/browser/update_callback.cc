#include "ceflib/common/browser/update_callback.h"

namespace PQ {

// The class has only pure operations and so no key function; this constructor makes
// PageCore emit its vtable and type information whatever the build.
UpdateCallBack::UpdateCallBack() = default;

}  // namespace PQ
