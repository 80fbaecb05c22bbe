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
  // A line the file does not take whole (a full disk, a failed device) is not taken as
  // written: it goes to stderr instead of being lost.
  const bool written = std::fwrite(line.data(), 1, line.size(), g_file) == line.size();
  return written && std::fputc('\n', g_file) != EOF && std::fflush(g_file) == 0;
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
