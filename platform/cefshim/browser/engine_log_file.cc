#include "browser/engine_log_file.h"

#include <cstdio>
#include <mutex>

#include "include/base/cef_logging.h"

namespace cefshim {
namespace {

std::mutex g_mutex;
FILE* g_file = nullptr;

bool WriteLine(cef_logging::LogSeverity severity, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_file)
    return false;
  std::fwrite(line.data(), 1, line.size(), g_file);
  std::fputc('\n', g_file);
  std::fflush(g_file);
  return true;
}

}  // namespace

bool OpenEngineLogFile(const std::string& path) {
  if (path.empty())
    return false;
  FILE* file = std::fopen(path.c_str(), "ae");
  if (!file) {
    LOG(WARNING) << "cannot open the log file " << path;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
      std::fclose(g_file);
    g_file = file;
  }
  cef_logging::SetLogMessageHandler(&WriteLine);
  return true;
}

void CloseEngineLogFile() {
  cef_logging::SetLogMessageHandler(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file)
    std::fclose(g_file);
  g_file = nullptr;
}

}  // namespace cefshim
