/*
 * Scans JSON text once with a depth counter and an in-string flag, stopping at the first bracket
 * that goes too deep.
 */
#include "base/os/json_depth.h"

namespace plat {

bool JsonNestingWithin(const char* data, size_t size, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth)
        return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Unmatched closers are ignored; a negative depth would let later nesting pass the limit.
      --depth;
    }
  }
  return true;
}

}  // namespace plat
