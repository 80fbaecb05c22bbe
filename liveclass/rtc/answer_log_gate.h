// Which answers of the getters a page may call many times a second (the volumes, the
// mixing position and duration) get a log line: the first one of each getter and each one
// that differs from the last seen, so a lesson's log holds every change, not every call.
// Any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

class AnswerLogGate {
 public:
  // True when |key| is the first one of |getter| or differs from the last one given for it.
  // The getter's name is copied only the first time: later calls look it up as it is.
  bool Changed(std::string_view getter, long long key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = last_.find(getter);
    if (it == last_.end()) {
      last_.emplace(std::string(getter), key);
      return true;
    }
    if (it->second == key)
      return false;
    it->second = key;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, long long, std::less<>> last_;
};

// The key of a mixing position: it moves on every call while a mixing plays, so only a
// failure (its code) or the turn back to answering is a change.
inline long long MixingPositionLogKey(int position) {
  return position < 0 ? position : 0;
}
