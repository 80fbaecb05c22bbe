/*
 * Joins the platform's two log texts into one line and hands it to a sink that can be swapped
 * while other threads are logging.
 */
#include "liveclass/rtc/lookhub_log.h"

#include <memory>
#include <mutex>
#include <utility>

#include "ceflib/common/logging.h"

namespace {

std::mutex g_sink_mutex;
std::shared_ptr<const std::function<void(const std::string&)>> g_sink;  // under g_sink_mutex

}  // namespace

void SetLookHubLogSink(std::function<void(const std::string& line)> sink) {
  auto next = sink
                  ? std::make_shared<const std::function<void(const std::string&)>>(std::move(sink))
                  : nullptr;
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  g_sink.swap(next);
}

void OnLookHubLog(const char* first, const char* second) {
  const std::string line =
      std::string("LookHub: ") + (first ? first : "empty tag") + (second ? second : "empty tag");
  std::shared_ptr<const std::function<void(const std::string&)>> sink;
  {
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    // The copy keeps this sink alive and lets it run unlocked, so a sink may call
    // SetLookHubLogSink itself without a deadlock.
    sink = g_sink;
  }
  if (sink)
    (*sink)(line);
  else
    LogString(1, line);
}
