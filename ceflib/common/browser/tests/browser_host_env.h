// The process-wide set-up of the browser-host unit tests: a temporary HOME and program
// folder with config.json, and a cloud_settings.json that turns the start-time report on,
// written before anything reads the cloud settings.
#pragma once

#include <string>

namespace browserhost_test {

// The program folder of the run.
std::string ProgramDir();
// Rewrites config.json with the base members plus |members| (",\"k\":v..." text) and reloads.
void WriteConfig(const std::string& members = "");

}  // namespace browserhost_test
