/*
 * Sets up the process log: InitLogFile checks whether logging is wanted, takes the local time once
 * and has LogFileNames turn it into a dated folder and file name.
 */
#include "extension/startup/log_file.h"

#include <cstdio>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/logging.h"

namespace extension {

void LogFileNames(const std::string& type,
                  const std::tm& t,
                  std::string* sub_folder,
                  std::string* file_name) {
  // Sized for any int the fields may hold, so a name is never cut short.
  char date[40];
  char stamp[80];
  // tm counts years from 1900 and months from 0, so a tm_year of 124 with tm_mon 0 and tm_mday 5
  // gives "20240105".
  std::snprintf(date, sizeof(date), "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::snprintf(stamp, sizeof(stamp), "%s%02d%02d%02d", date, t.tm_hour, t.tm_min, t.tm_sec);
  *sub_folder = std::string(date) + "/";
  *file_name = type + "_" + stamp + ".log";
}

bool InitLogFile(const std::string& type) {
  // Must come before IsDebug, which reads the loaded flag.
  util::LoadConfig();
  if (!util::IsDebug() && !ConfigCloud::GetInstance()->GetLocalLogEnable())
    return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string sub_folder, file_name;
  LogFileNames(type, local, &sub_folder, &file_name);
  InitLogging(file_name, sub_folder, "info");
  return true;
}

}  // namespace extension
