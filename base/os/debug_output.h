// The debugger output: diagnostics that are not log lines. One sink for the process: the
// text goes to stderr when PLAT_DEBUG_OUTPUT=1, else it is dropped; tests install a hook
// that receives every text instead.
#pragma once

#include <functional>
#include <string>

namespace plat {

void DebugOutput(const std::string& text);

// Replaces the sink (an empty function restores the default). Returns the previous hook.
std::function<void(const std::string&)> SetDebugOutputHook(
    std::function<void(const std::string&)> hook);

}  // namespace plat
