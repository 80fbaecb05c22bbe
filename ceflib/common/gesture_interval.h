// GestureIntervalReader: the hand-detection interval as pagehost and the extension program
// read it for every local camera frame: config.json's "gestureDetectTime" when the file names
// it (whatever its value, 0 included), else the cloud setting "gesture_detect_time".
//
// While config.json is missing or unreadable the configuration module tries the file again
// at every getter, which per frame means a file read per frame. The reader therefore tries
// the file at most once per window (one second by default) while it cannot be read:
// - within the window after a failed try the file is not touched, unless another reader of
//   the configuration has read it meanwhile, whose values are then used at once;
// - once the file has been read, its values are used as the configuration module keeps them
//   (it reads nothing more until it is told to read again);
// - the cloud setting is not kept here: an answer that the file does not give asks the
//   process's cloud settings, which hold their values in memory for the whole run.
// Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace util {

class GestureIntervalReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // What config.json says about the interval.
  struct ConfigAnswer {
    bool read = false;   // the file has been read
    bool named = false;  // it names "gestureDetectTime"
    int32_t value = 0;   // the value it names
  };
  // The configuration's answer; |may_read_file| false answers from what has been read so far.
  using ConfigRead = std::function<ConfigAnswer(bool may_read_file)>;
  using CloudRead = std::function<int32_t()>;

  static constexpr std::chrono::milliseconds kRetryWindow{1000};

  // Null parts take the defaults: the steady clock, ReadConfig, ReadCloud.
  explicit GestureIntervalReader(std::chrono::milliseconds window = kRetryWindow,
                                 Clock clock = nullptr,
                                 ConfigRead config = nullptr,
                                 CloudRead cloud = nullptr);

  // The interval in milliseconds.
  int32_t Get();

  // config.json through the configuration module.
  static ConfigAnswer ReadConfig(bool may_read_file);
  // The process's cloud settings.
  static int32_t ReadCloud();

 private:
  const std::chrono::milliseconds window_;
  const Clock clock_;
  const ConfigRead config_;
  const CloudRead cloud_;
  std::mutex mutex_;
  bool unreadable_ = false;                         // under mutex_
  std::chrono::steady_clock::time_point tried_at_;  // under mutex_: the last failed try
};

}  // namespace util
