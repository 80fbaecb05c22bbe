// SkeinDebugPrint: one line of the request layer's trace to the debugger output, prefixed
// "cefskein-- " and cut so the whole line fits 1023 characters. Always active.
// UrlForLog: a request's URL as the request layer's log and trace lines show it.
#pragma once

#include <string>

void SkeinDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// |url| with its scheme, host, port and path only: the user part ("user:password@"), the
// query and the fragment are left out, since lesson sites may carry tokens and keys in
// them and the log goes out with support uploads.
std::string UrlForLog(const std::string& url);
