/*
 * Records what the agent reports and what its worker receives, so that tests can wait on both
 * sides. Callback stores events under a mutex and wakes waiting tests, while the command helpers
 * poll the worker's log file. The fixture's constructor prepares a program folder, the worker's
 * environment and a complete configuration, which becomes JSON only when Init is called. Changes
 * to config_ and env_ therefore have to come before Init.
 */
#include "pc-update/tests/agent_harness.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "base/common/json_escape.h"
#include "base/os/private_files.h"
#include "pc-update/patchagent.h"

std::ostream& operator<<(std::ostream& out, const AgentEvent& event) {
  return out << "{" << event.code << ", \"" << event.text << "\"}";
}

// user_data must be a recorder that outlives the agent's callbacks. The lock is released before
// on_event runs, so that function may itself call Events() or Clear(). on_event is read without
// the lock, so set it before Init.
void EventRecorder::Callback(void* user_data, int32_t code, const char* text) {
  auto* recorder = static_cast<EventRecorder*>(user_data);
  {
    std::lock_guard<std::mutex> lock(recorder->mutex_);
    recorder->events_.push_back({code, text});
  }
  recorder->changed_.notify_all();
  if (recorder->on_event)
    recorder->on_event(code);
}

std::vector<AgentEvent> EventRecorder::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// The predicate runs with mutex_ held: it must look only at the vector it is given, because a call
// to Events() from inside it would lock the same mutex twice.
bool EventRecorder::WaitUntil(const std::function<bool(const std::vector<AgentEvent>&)>& done,
                              int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return done(events_); });
}

// An event that arrived before the call counts too, and the earliest match is returned. On
// time-out, found is left untouched.
bool EventRecorder::WaitForCode(int code, int timeout_ms, AgentEvent* found) const {
  bool ok = WaitUntil(
      [code](const std::vector<AgentEvent>& events) {
        for (const AgentEvent& e : events) {
          if (e.code == code)
            return true;
        }
        return false;
      },
      timeout_ms);
  if (ok && found) {
    for (const AgentEvent& e : Events()) {
      if (e.code == code) {
        *found = e;
        break;
      }
    }
  }
  return ok;
}

void EventRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

std::vector<AgentEvent> EventRecorder::WithCode(int code) const {
  std::vector<AgentEvent> out;
  for (const AgentEvent& e : Events()) {
    if (e.code == code)
      out.push_back(e);
  }
  return out;
}

std::string BuiltProgram(const std::string& name) {
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + name;
}

// The condition is tested before the deadline, so even a time-out of 0 gives it one try.
bool PollUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string AgentTest::Quote(const std::string& text) {
  std::string out;
  plat::AppendJsonString(out, text);
  return out;
}

AgentTest::AgentTest() {
  static int counter = 0;
  app_path_ = dir_.MakeDir("app");
  int error = 0;
  plat::CopyFileReplacing(BuiltProgram("patchrunner"), app_path_ + "/patchrunner", 0755, &error);
  worker_path_ = dir_.Path("cache/PatchRunner");
  // Process id plus counter keeps the queue names of parallel test processes, and of successive
  // tests in one process, apart.
  identity_ = "upkeep_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  command_log_ = dir_.Path("commands.log");
  env_.Set("PATCHRUNNER_COMMAND_LOG", command_log_);
  // Values inherited from the calling shell would otherwise change how the worker behaves.
  env_.Unset("PATCHRUNNER_SCRIPT");
  env_.Unset("PATCHRUNNER_ARGV_DUMP");
  env_.Unset("PATCHRUNNER_TEST_HOST");
  config_ = {
      {"app_name", Quote("Tutorly_Vararor")},
      {"app_version", Quote("1.0.0")},
      {"identity", Quote(identity_)},
      {"instance_name", Quote("Tutorly_Vararor.instance")},
      {"app_path", Quote(app_path_)},
      {"exe_path", Quote(dir_.Path("install/main/current/Tutorly_Vararor"))},
      {"worker_path", Quote(worker_path_)},
      {"target_version", Quote("2.0.0")},
      {"download_url", Quote("https://127.0.0.1:1/package.zip")},
      {"download_md5", Quote("0123456789abcdef0123456789abcdef")},
      {"strategy", Quote("normal")},
  };
}

void AgentTest::TearDown() {
  // ReleaseSdk leaves a running worker alive, so it has to be told to exit, and be seen to end,
  // first.
  if (IsWorking()) {
    ExcuteWork(9, nullptr);
    WaitNotWorking(kWaitMs);
  }
  ReleaseSdk();
}

std::string AgentTest::ConfigText() const {
  std::string out = "{";
  for (const auto& [key, value] : config_) {
    // A length above 1 means that a member already follows the brace. Values go in unquoted, so
    // {"a": Quote("x"), "b": "true"} gives {"a":"x","b":true}.
    if (out.size() > 1)
      out += ",";
    out += Quote(key) + ":" + value;
  }
  return out + "}";
}

int AgentTest::InitWith(const std::string& text) {
  return InitSdk(text.c_str(), &events_, &EventRecorder::Callback);
}

std::vector<LoggedCommand> AgentTest::Commands() const {
  std::vector<LoggedCommand> out;
  std::istringstream in(testsupport::ReadFile(command_log_));
  std::string line;
  while (std::getline(in, line)) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    // A line that is only partly written fails to parse and is skipped; a later poll reads the
    // file afresh and finds it whole.
    if (d.HasParseError() || !d.IsObject())
      continue;
    out.push_back({d["size"].GetUint(), d["dest"].GetUint(), d["sender"].GetUint(),
                   d["code"].GetUint(), d["kind"].GetUint(), d["length"].GetUint(),
                   d["text"].GetString()});
  }
  return out;
}

// The log is searched from its start on each poll, so an earlier command with the same code
// satisfies the wait at once.
bool AgentTest::WaitForCommand(unsigned code, int timeout_ms, LoggedCommand* found) const {
  return PollUntil(
      [&] {
        for (const LoggedCommand& c : Commands()) {
          if (c.code == code) {
            if (found)
              *found = c;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
}

bool AgentTest::WaitNotWorking(int timeout_ms) const {
  return PollUntil([] { return !IsWorking(); }, timeout_ms);
}
