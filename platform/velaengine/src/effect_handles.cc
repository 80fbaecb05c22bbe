/*
 * Copies a list of requirement names into one allocated array for the caller, who gives it back to
 * the release function here.
 */
#include "platform/velaengine/src/effect_handles.h"

#include <cstdlib>
#include <cstring>

namespace vela {

int PeekEffectRequirements(const char** requirements, int count, char*** names, int* nameCount) {
  if (!names || !nameCount || count < 0 || (count > 0 && !requirements))
    return -2;
  *names = nullptr;
  *nameCount = 0;
  if (count == 0)
    return 0;
  char** out = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
  if (!out)
    return -1;
  for (int i = 0; i < count; ++i) {
    // A null requirement becomes an empty text, so the array has no null entries.
    out[i] = strdup(requirements[i] ? requirements[i] : "");
    if (!out[i]) {
      // Frees the i texts copied so far; the outputs still say null and zero.
      ReleasePeekResult(out, i);
      return -1;
    }
  }
  *names = out;
  *nameCount = count;
  return 0;
}

void ReleasePeekResult(char** names, int count) {
  if (!names)
    return;
  for (int i = 0; i < count; ++i)
    std::free(names[i]);
  std::free(names);
}

}  // namespace vela
