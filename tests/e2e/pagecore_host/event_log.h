// One JSON object per line for every call the host hears from PageCore, appended to a file
// (or stdout) and flushed at once, so a test can follow the host as it runs.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pagecore_host {

class EventLog {
 public:
  // |path| empty: stdout.
  explicit EventLog(const std::string& path);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // {"call": call, name: value, ...}; values are written as given (JsonText for texts).
  void Write(const std::string& call,
             const std::vector<std::pair<std::string, std::string>>& fields = {});

  // A JSON string literal of |text|.
  static std::string JsonText(const char* text);

 private:
  FILE* file_;
  bool own_;
};

}  // namespace pagecore_host
