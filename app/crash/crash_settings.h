// Where crash reports go and how the user-information file is read: the collector address
// (crash_reporter.cfg's ServerURL + "/submit"), the one host for which plain http is
// accepted in tests (config.json's "tls_insecure_host") and the user-information key
// (config.json's "crash_user_info_key", else the shared default). All from the program
// folder, read on every call.
#pragma once

#include <string>

// Empty when crash_reporter.cfg names no http(s) ServerURL.
std::string crashReportAddress();
std::string crashInsecureTestHost();
std::string crashUserInfoKey();
// One of PageCore's text getters (product, version, machine id) read into a 260-byte buffer.
std::wstring crashHostValue(bool (*getter)(char*, int));
