// A bound on the nesting of JSON text that comes from outside (pages, the network, files)
// before a recursive parser or writer sees it: a few hundred thousand "[" would otherwise
// exhaust the stack. The check walks the text once, without recursion, and counts only
// brackets outside strings.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Deeper than any document the system exchanges, far below what a recursive parser can
// take on a thread's stack.
constexpr int kMaxJsonNesting = 256;

// False when arrays and objects in the text nest deeper than max_depth.
bool JsonNestingWithin(const char* data, size_t size, int max_depth = kMaxJsonNesting);
inline bool JsonNestingWithin(const std::string& text, int max_depth = kMaxJsonNesting) {
  return JsonNestingWithin(text.data(), text.size(), max_depth);
}

}  // namespace plat
