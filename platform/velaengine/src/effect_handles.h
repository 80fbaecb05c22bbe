// The two effect handles the engine gives out: a requirements peeker that needs one
// model per requirement, named as the requirement, and the releaser of its answers.
#pragma once

namespace vela {

// *names gets a malloc'd array of strdup'd copies of the requirements (null when there
// are none), *nameCount their number. -2 for a negative count, null outputs, or null
// requirements with a positive count.
int PeekEffectRequirements(const char** requirements, int count, char*** names, int* nameCount);
// Frees every text and the array that PeekEffectRequirements stored.
void ReleasePeekResult(char** names, int count);

}  // namespace vela
