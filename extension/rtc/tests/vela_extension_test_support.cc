/*
 * Captures what the extension sends out so that tests can compare it afterwards. Events and frames
 * land in RecordingHost and debugger output in ReportLog, both behind a mutex and read back as
 * copies; a RecordingCallback holds the answer to one call without a lock. The fixture writes the
 * configuration, creates the extension and connects it to the host. Call then sends JSON text
 * through the method table, and Member picks one value out of the answer.
 */
#include "extension/rtc/tests/vela_extension_test_support.h"

#include <chrono>
#include <thread>

#include <json/json.h>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "ceflib/common/util/json_read.h"
#include "tests/support/poll.h"

namespace velaext_test {

void RecordingHost::PushVideoFrame(const char* user_id, const velartc::VideoFrame& frame) {
  SeenFrame seen;
  seen.uid = user_id ? user_id : "(null)";
  seen.width = frame.width;
  seen.height = frame.height;
  seen.first_y = frame.yBuffer ? frame.yBuffer[0] : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.push_back(seen);
}

void RecordingHost::Notify(const char* name, int name_length, const char* data, int data_length) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back({std::string(name, name_length), std::string(data, data_length)});
}

std::vector<SeenEvent> RecordingHost::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<SeenEvent> RecordingHost::Events(const std::string& name) {
  std::vector<SeenEvent> out;
  // Events() locks and copies by itself; taking mutex_ here as well would deadlock, since
  // std::mutex is not recursive.
  for (const SeenEvent& event : Events()) {
    if (event.name == name)
      out.push_back(event);
  }
  return out;
}

std::vector<SeenFrame> RecordingHost::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

bool RecordingHost::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  // No lock is held while polling, so |done| may call Events() or Frames().
  return testsupport::PollUntil(done, timeout_ms);
}

void RecordingHost::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  frames_.clear();
}

void RecordingCallback::OnMethodError(int code, const char* message, int length) {
  // Both outcomes count, so a test can tell no answer (0) from a doubled one (2).
  ++answers;
  error = true;
  error_code = code;
  text.assign(message, length);
}

void RecordingCallback::OnMethodSucceed(const char* message, int length) {
  ++answers;
  text.assign(message, length);
}

ReportLog::ReportLog() {
  plat::SetDebugOutputHook([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
}

ReportLog::~ReportLog() {
  // The hook captures this object, so it must not outlive it.
  plat::SetDebugOutputHook(nullptr);
}

std::vector<std::string> ReportLog::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> ReportLog::Matching(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    // A line shorter than |prefix| compares unequal, so it needs no length check.
    if (line.compare(0, prefix.size(), prefix) == 0)
      out.push_back(line);
  }
  return out;
}

bool ReportLog::Has(const std::string& line) {
  for (const std::string& seen : Lines()) {
    if (seen == line)
      return true;
  }
  return false;
}

void ReportLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

VelaExtensionTest::VelaExtensionTest(const std::string& config_members) {
  // Reports are logged and echoed, never sent.
  SCReporter::SetSuppressed(true);
  env_.Set("PLAT_PROGRAM_DIR", program_.path());
  WriteConfig(config_members);
  vela_ = std::make_unique<VelaWrapperExtension>();
  vela_->SetHost(&host_, &host_);
}

VelaExtensionTest::~VelaExtensionTest() {
  // Ends the extension while the host and report log it uses still exist. Members of a derived
  // fixture are already destroyed by now.
  vela_.reset();
}

void VelaExtensionTest::WriteConfig(const std::string& config_members) {
  // Empty members give {"debug": true}; others follow after a comma, so they must be valid JSON
  // members.
  program_.WriteFile(
      "config.json",
      "{\"debug\": true" + (config_members.empty() ? "" : ", " + config_members) + "}");
  util::LoadConfig(true);
}

RecordingCallback VelaExtensionTest::Call(const std::string& method, const std::string& args) {
  // The callback lives on this stack frame, so only an answer given before CallMethod returns can
  // be recorded.
  RecordingCallback callback;
  vela_->CallMethod(method.c_str(), static_cast<int>(method.size()), args.c_str(),
                    static_cast<int>(args.size()), &callback);
  return callback;
}

void VelaExtensionTest::Configure(const std::string& uid,
                                  int render_id,
                                  const std::string& channel) {
  ASSERT_EQ(Member(Call("initialize", R"({"appId": "app"})").text, "ret"), "0");
  // |uid| and |channel| are pasted in unescaped, so they must not contain quotes or backslashes.
  RecordingCallback configured =
      Call("configureEngine", R"({"token": "t", "channel": ")" + channel + R"(", "uid": ")" + uid +
                                  R"(", "render_id": )" + std::to_string(render_id) + "}");
  ASSERT_EQ(Member(configured.text, "ret"), "0") << configured.text;
  ASSERT_NE(vela_->engine(), nullptr);
}

std::string Member(const std::string& json, const std::string& key) {
  Json::Value value;
  if (!util::ParseJson(json, &value) || !value.isObject() || !value.isMember(key))
    return "(absent)";
  // Strings keep their quotes: a uid reads as "\"student\"", a number as 0. No JSON value prints
  // as (absent).
  return util::JsonToCompactText(value[key]);
}

}  // namespace velaext_test
