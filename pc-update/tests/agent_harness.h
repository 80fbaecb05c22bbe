// Shared pieces of the update agent's tests: a callback recorder, a configuration builder
// and a fixture that prepares a program folder with the real update worker in it.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// Upper bound of every wait on the worker; polls return as soon as the awaited thing
// happens, so this only matters on a loaded machine.
constexpr int kWaitMs = 20000;

struct AgentEvent {
  int code;
  std::string text;
  bool operator==(const AgentEvent& other) const {
    return code == other.code && text == other.text;
  }
};
std::ostream& operator<<(std::ostream& out, const AgentEvent& event);

class EventRecorder {
 public:
  static void Callback(void* user_data, int32_t code, const char* text);

  std::vector<AgentEvent> Events() const;
  // Waits until the predicate holds for the events so far; false on time-out.
  bool WaitUntil(const std::function<bool(const std::vector<AgentEvent>&)>& done,
                 int timeout_ms) const;
  bool WaitForCode(int code, int timeout_ms, AgentEvent* found = nullptr) const;
  std::vector<AgentEvent> WithCode(int code) const;
  void Clear();
  // Something to run inside the callback (on the callback's thread).
  std::function<void(int code)> on_event;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<AgentEvent> events_;
};

// A command the worker took, from its command log.
struct LoggedCommand {
  unsigned size, dest, sender, code, kind, length;
  std::string text;
};

class AgentTest : public ::testing::Test {
 public:
  AgentTest();
  void TearDown() override;

  // The configuration as JSON; values are raw JSON texts.
  std::string ConfigText() const;
  int Init() { return InitWith(ConfigText()); }
  int InitWith(const std::string& text);

  std::vector<LoggedCommand> Commands() const;
  bool WaitForCommand(unsigned code, int timeout_ms, LoggedCommand* found = nullptr) const;
  // Waits until the agent's worker has ended.
  bool WaitNotWorking(int timeout_ms) const;

  static std::string Quote(const std::string& text);

  testsupport::TempHome home_;  // the workers' runtime folder (their locks) is the test's own
  testsupport::TempDir dir_;
  testsupport::ScopedEnv env_;
  std::string app_path_;
  std::string worker_path_;
  std::string identity_;
  std::string command_log_;
  std::map<std::string, std::string> config_;
  EventRecorder events_;
};

// Full path of a program built into the program folder.
std::string BuiltProgram(const std::string& name);
bool PollUntil(const std::function<bool()>& done, int timeout_ms);
