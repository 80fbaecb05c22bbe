// Network descriptions are compiled into the library in scrambled form and turned back into
// text with a per-network key just before the network is initialised. A scrambled text is
// printable ASCII: each output byte k is v XOR ((k mod 10) + key[k mod key length]) in 8
// bits, where v is the character itself or, for bytes that cannot stand for themselves,
// " <decimal>*". ScrambleNetDescription is the inverse, used by the build step.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_NET_DESCRIPTION_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_NET_DESCRIPTION_H_

#include <string>

namespace glint {

// Empty for an empty key or an escape that never reaches its '*'.
std::string DescrambleNetDescription(const std::string& scrambled, const std::string& key);
// The inverse: every byte that is not printable ASCII, a space, '"', '\\' or '*' after the
// mask is written as an escape, so the result can be pasted into a string literal as is.
std::string ScrambleNetDescription(const std::string& text, const std::string& key);

// Writes the codes up to the first 0 into buffer as a zero-terminated text. The buffer
// must hold one byte more than there are codes.
void FormatChars(char* buffer, ...);

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_NET_DESCRIPTION_H_
