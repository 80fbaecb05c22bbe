// Opening a web address with the desktop's default handler (xdg-open).
#pragma once

#include <string>

namespace plat {

// Whether |url| is an http or https address (scheme in any case) with a host part; only
// such addresses go to the desktop, never local files or other schemes.
bool IsWebUrl(const std::string& url);

// Starts xdg-open (looked up in PATH, in a session of its own) with |target| as its one
// argument and returns at once; the opener is reaped in the background. False when it
// could not be started. The caller decides what may be opened.
bool ShellOpen(const std::string& target);

}  // namespace plat
