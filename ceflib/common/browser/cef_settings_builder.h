// The engine settings and start-up decisions of CCefManager::initializeCef, apart from the
// engine calls so they can be checked on their own.
#pragma once

#include <ctime>
#include <string>

#include "include/internal/cef_types_wrappers.h"

namespace pagecore {

// "YYYYMMDD" of a local time (year, month 1-12, day; month and day two digits).
std::string LogDateText(const struct tm& local);
// cache + "/logs/" + date text.
std::string LogFolder(const std::string& cache, const std::string& date_text);

// Fills |settings| from the configuration, the cloud settings and the program folder:
// no sandbox, subprocess path (program folder + "/pagehost"), cache path, user agent (at most
// 255 bytes), log file (cache + "/logs/YYYYMMDD/debug.log", the folder created when missing),
// log severity 0, remote debugging port (set only when the configured one is usable) and
// certificate errors never ignored.
void BuildEngineSettings(const struct tm& local, CefSettings* settings);

// Whether the device is to be registered: always for device id 0, else when the installed
// version differs from the configured one.
bool ShouldRegisterDevice(int64_t device_id,
                          const std::string& config_version,
                          const std::string& install_version);

}  // namespace pagecore
