/*
 * Turns the configuration and a given local time into engine settings, and decides whether the
 * device has to be registered. BuildEngineSettings derives the day's log folder through the two
 * text helpers and sees to the folder before it names the log file inside it.
 */
#include "ceflib/common/browser/cef_settings_builder.h"

#include <cstdio>

#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"

namespace pagecore {

std::string LogDateText(const struct tm& local) {
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 125, 2 and 7 become "20250307".
  std::snprintf(text, sizeof(text), "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

std::string LogFolder(const std::string& cache, const std::string& date_text) {
  return cache + "/logs/" + date_text;
}

void BuildEngineSettings(const struct tm& local, CefSettings* settings) {
  const std::string date_text = LogDateText(local);
  char user_agent[256] = {0};
  PageCore_GetBrowserUA(user_agent, sizeof(user_agent));
  // PageCore's text getters may fill the buffer without a terminating zero; this cuts a long user
  // agent to 255 bytes, so that reading it as a C string below stops inside the array.
  user_agent[sizeof(user_agent) - 1] = '\0';
  const std::string cache = util::GetCacheDirA();
  std::string log_folder = LogFolder(cache, date_text);
  if (!util::IsDirectory(log_folder)) {
    std::string path = log_folder;
    util::CreateDirectories(path);
  }
  settings->user_agent = std::string(user_agent);
  settings->cache_path = cache;
  settings->log_file = log_folder + "/debug.log";
  settings->log_severity = LOGSEVERITY_DEFAULT;
  // Certificate errors are never ignored wholesale: the request handler lets the configured
  // test host through, nothing else.
  settings->ignore_certificate_errors = 0;
  settings->no_sandbox = 1;
  settings->browser_subprocess_path = util::WideToUtf8(util::GetAppDir()) + "/pagehost";
  // Port 0 leaves the field as the caller's settings object had it.
  const int32_t port = util::GetRemoteDebugPort();
  if (port != 0)
    settings->remote_debugging_port = port;
}

bool ShouldRegisterDevice(int64_t device_id,
                          const std::string& config_version,
                          const std::string& install_version) {
  // A known device is registered again after a version change: id 7 with "1.2" installed and "1.1"
  // configured gives true, with equal versions false.
  return device_id == 0 || install_version != config_version;
}

}  // namespace pagecore
