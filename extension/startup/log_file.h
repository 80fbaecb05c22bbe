// The extension program's log file: <log folder>/YYYYMMDD/<type>_YYYYMMDDhhmmss.log
// (local start time), written at level "info" only when the configuration's "debug" flag
// or the cloud's local-log switch is on.
#pragma once

#include <ctime>
#include <string>

namespace extension {

// The sub-folder ("YYYYMMDD/") and file name for a process type and local start time.
void LogFileNames(const std::string& type,
                  const std::tm& local_start,
                  std::string* sub_folder,
                  std::string* file_name);

// Sets the process log up as above (loads the configuration first when needed). Returns
// whether a log file was asked for; a file that cannot be opened leaves logging off.
bool InitLogFile(const std::string& type);

}  // namespace extension
