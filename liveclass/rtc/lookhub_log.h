// The effect platform's logger: each log call (two texts, a null one read as "empty tag")
// becomes the line "LookHub: " + first + second. The line goes to the process log at debug
// level, or to the sink the host program installs (the extension writes it to its own log).
#pragma once

#include <functional>
#include <string>

void OnLookHubLog(const char* first, const char* second);

// Replaces where the lines go; null restores the process log at debug level.
void SetLookHubLogSink(std::function<void(const std::string& line)> sink);
