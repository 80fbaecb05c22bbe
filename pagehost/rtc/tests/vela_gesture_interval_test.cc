// The AI object's hand detection through the live-class object asks the engine for the
// gesture interval of config.json, else of the cloud settings. The process's cloud settings
// are read once, so this runs as a test program of its own.
#include <gtest/gtest.h>

#include <vector>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/tests/fake_page_values.h"
#include "tests/support/temp_dir.h"

namespace {

// The in-process wrapper, keeping the intervals hand detection is started with.
class IntervalWrapper : public VelaWrapper {
 public:
  explicit IntervalWrapper(std::vector<int>* intervals) : intervals_(intervals) {}
  int startHandDetect(int algorithm, int interval_ms) override {
    intervals_->push_back(interval_ms);
    return VelaWrapper::startHandDetect(algorithm, interval_ms);
  }

 private:
  std::vector<int>* intervals_;
};

TEST(VelaGestureIntervalTest, HandDetectionStartsWithTheFileElseTheCloudInterval) {
  SCReporter::SetSuppressed(true);
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", program.path());
  program.WriteFile("config.json", R"({"cache": "gesture_cache"})");
  util::LoadConfig(true);
  home.dir().WriteFile(
      ".local/share/gesture_cache/cloud_settings.json",
      R"({"data":{"settings":{"gesture_config_info":{"enable_gesture":1,"gesture_detect_time":700}}}})");
  ASSERT_EQ(ConfigCloud::GetInstance()->GetGestureDetectTime(), 700);

  std::vector<int> intervals;
  VelaBridge::SetWrapperFactory(
      [&]() -> VelaWrapperBase* { return new IntervalWrapper(&intervals); });
  ScopedRendererThread thread;
  FakeRendererPage page;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<BaseBridge> made = MakeVelaBridge(page.context(), page.browser(), object, nullptr);
  CefRefPtr<VelaBridge> bridge = static_cast<VelaBridge*>(made.get());
  AIBridge::Delegate* delegate = bridge.get();

  // config.json without the key: the cloud's interval.
  delegate->StartHandDetect();
  delegate->StopHandDetect();
  // The file's key wins.
  program.WriteFile("config.json", R"({"cache": "gesture_cache", "gestureDetectTime": 120})");
  util::LoadConfig(true);
  delegate->StartHandDetect();
  delegate->StopHandDetect();
  EXPECT_EQ(intervals, (std::vector<int>{700, 120}));

  bridge->Release();
  VelaBridge::SetWrapperFactory(nullptr);
  thread.RunUntilIdle();
}

}  // namespace
