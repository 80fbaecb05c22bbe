// The once-per-run machine description: maker, family, model, base board, processor,
// memory and work area in one "--"-separated line, reported as "cef_machine_info" when the
// browser engine's context is ready, so faults can be related to hardware.
#pragma once

#include <string>

namespace util {

// Builds the description and reports it with a log line.
void GetMachineInfo();
// The description GetMachineInfo reports.
std::string BuildMachineInfo();

}  // namespace util
