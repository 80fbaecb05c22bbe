/*
 * Picks the interval from the configuration if it names one, else from the cloud settings. Get
 * holds its lock while it calls the clock and both sources, so a replacement passed to the
 * constructor must not call Get on the same reader.
 */
#include "ceflib/common/gesture_interval.h"

#include <utility>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"

namespace util {

GestureIntervalReader::GestureIntervalReader(std::chrono::milliseconds window,
                                             Clock clock,
                                             ConfigRead config,
                                             CloudRead cloud)
    : window_(window),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      config_(config ? std::move(config) : ConfigRead(&GestureIntervalReader::ReadConfig)),
      cloud_(cloud ? std::move(cloud) : CloudRead(&GestureIntervalReader::ReadCloud)) {}

int32_t GestureIntervalReader::Get() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::chrono::steady_clock::time_point now = clock_();
  // With a 1000 ms window and a failed try at 0, a call at 999 leaves the file alone and one at
  // 1000 tries again.
  const bool within_window = unreadable_ && now - tried_at_ < window_;
  const ConfigAnswer answer = config_(!within_window);
  if (answer.read) {
    unreadable_ = false;
  } else if (!within_window) {
    // Only a real try moves the time; otherwise frequent calls would keep extending the window.
    unreadable_ = true;
    tried_at_ = now;
  }
  return answer.named ? answer.value : cloud_();
}

GestureIntervalReader::ConfigAnswer GestureIntervalReader::ReadConfig(bool may_read_file) {
  ConfigAnswer answer;
  if (may_read_file)
    LoadConfig();
  answer.read = IsConfigRead();
  if (answer.read && IsGestureDetectTimeFromConfig()) {
    answer.named = true;
    answer.value = GetGestureDetectTime();
  }
  return answer;
}

int32_t GestureIntervalReader::ReadCloud() {
  return ConfigCloud::GetInstance()->GetGestureDetectTime();
}

}  // namespace util
