// Crash keys: name/value pairs attached to a crash report of this process.
#pragma once

#include <map>
#include <string>

#include "include/cef_base.h"

// True: every process of the client keeps crash keys for its crash report.
bool CefCrashReportingEnabled();
// Sets (or, with an empty value, clears) a crash key. Values longer than 256 bytes are cut.
void CefSetCrashKeyValue(const CefString& key, const CefString& value);

namespace cefshim {
// The keys set so far, for the crash writer and for tests.
std::map<std::string, std::string> GetCrashKeys();
// Forgets every key (tests).
void ClearCrashKeys();
}  // namespace cefshim
