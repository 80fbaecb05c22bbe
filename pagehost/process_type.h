// The process role of a pagehost process, from the engine's "type" switch, and the
// application object of each role.
#pragma once

#include <string>

#include "include/cef_app.h"
#include "include/cef_command_line.h"

namespace pagehost {

// Process type numbers by the "type" switch: absent 0, "renderer" 1, "crashpad-handler" 4,
// "gpu-process" 5, "ppapi" 6, anything else 3 (exact, case-sensitive comparisons).
int GetProcessType(CefRefPtr<CefCommandLine> command_line);
// "other", "renderer", "gpu" or "flash" for a type number.
std::string ProcessTypeName(int process_type);
// client::ClientAppRenderer for type 1, client::ClientAppOther otherwise.
CefRefPtr<CefApp> CreateApplication(int process_type);

}  // namespace pagehost
