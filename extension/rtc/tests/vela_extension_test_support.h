// Shared pieces of the real-time extension's tests: a host that records what the extension
// hands it (events, frames), a method callback that records its answer, the reports the
// extension makes (through the debugger output of a configuration with "debug" on), and a
// fixture with its own program folder, configuration and loopback room name space.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/rtc/vela_wrapper_extension.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"

namespace velaext_test {

struct SeenEvent {
  std::string name;
  std::string data;
};

struct SeenFrame {
  std::string uid;
  int width = 0;
  int height = 0;
  uint8_t first_y = 0;  // the first Y byte as the parent would get it
};

// The extension manager, its media-stream delegate and the event notifier in one object.
class RecordingHost : public sdk::extension::IExtensionManager,
                      public sdk::extension::IExtensionMediaStreamDelegate,
                      public sdk::extension::IExtensionEventNotify {
 public:
  sdk::extension::IExtensionMediaStreamDelegate* GetMediaStreamDelegate() override { return this; }
  void PushVideoFrame(const char* user_id, const velartc::VideoFrame& frame) override;
  void Notify(const char* name, int name_length, const char* data, int data_length) override;

  std::vector<SeenEvent> Events();
  std::vector<SeenEvent> Events(const std::string& name);
  std::vector<SeenFrame> Frames();
  // Waits until |done| holds over what has arrived.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<SeenEvent> events_;
  std::vector<SeenFrame> frames_;
};

// The answer of one call, or none.
class RecordingCallback : public sdk::extension::IExtensionMethodCallback {
 public:
  void OnMethodError(int error_code, const char* message, int length) override;
  void OnMethodSucceed(const char* message, int length) override;

  int answers = 0;
  bool error = false;
  int error_code = 0;
  std::string text;
};

// The reports ("tag message" lines) made while it exists.
class ReportLog {
 public:
  ReportLog();
  ~ReportLog();
  std::vector<std::string> Lines();
  // The lines that begin with |prefix|.
  std::vector<std::string> Matching(const std::string& prefix);
  bool Has(const std::string& line);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A program folder whose config.json has |config_members| (JSON members without braces)
// besides "debug": true, a private room name space, and a fresh extension object with the
// recording host set.
class VelaExtensionTest : public testing::Test {
 protected:
  explicit VelaExtensionTest(const std::string& config_members = "");
  ~VelaExtensionTest() override;
  // Rewrites config.json and reads it again.
  void WriteConfig(const std::string& config_members);
  // Runs one method call and returns its callback.
  RecordingCallback Call(const std::string& method, const std::string& args);
  // initialize, configureEngine (uid, render id) through the method table.
  void Configure(const std::string& uid, int render_id, const std::string& channel = "c");

  velatest::EngineEnv engine_env_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ReportLog reports_;
  RecordingHost host_;
  std::unique_ptr<VelaWrapperExtension> vela_;
};

// The member's value in an answer's or event's JSON text.
std::string Member(const std::string& json, const std::string& key);

}  // namespace velaext_test
