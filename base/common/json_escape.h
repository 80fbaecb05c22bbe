// JSON string escaping with the browser engine's rules, shared by every JSON writer of the
// client so that all of them put the same bytes on the wire.
#pragma once

#include <string>

namespace plat {

// Appends the UTF-8 text as a quoted JSON string: quote, backslash and \b \f \n \r \t
// escaped by name; other control characters, "<", U+2028 and U+2029 as \uXXXX (upper-case
// hex); invalid UTF-8 becomes U+FFFD.
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace plat
