// The world the main program's service tests run in: a temporary HOME, a program folder
// whose config.json points the event collector at a loopback server, and a Qt application
// on the offscreen platform. Set up once per test program (PageCore reads its
// configuration once per process).
#pragma once

#include <functional>
#include <string>

#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace apptest {

testsupport::LoopbackHttpServer& Collector();
const testsupport::TempHome& Home();
// <data home>/APP/Logs
std::string LogFolder();
// PageCore's cache folder in the temporary HOME.
std::string CacheFolder();
// The program folder (holds config.json).
std::string ProgramFolder();
// Events the collector received under this name ("cm_name").
size_t EventCount(const std::string& name);
// Runs the Qt event loop of this thread until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms);

}  // namespace apptest
