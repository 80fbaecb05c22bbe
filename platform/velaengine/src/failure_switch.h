// Forced failures for tests: an operation named here answers its code without acting.
// Process-wide, shared by every engine.
#pragma once

#include <string>

namespace vela {

void SetForcedFailure(const std::string& op, int code);  // code 0 clears
// The forced code of |op|, 0 when none.
int ForcedFailure(const std::string& op);

}  // namespace vela
