// The cloud setting "enable_gesture" off: "enableGesture" makes the wrapper and attaches the
// bridge to AICallback, but initialises no detection. The process's cloud settings are read
// once, so this runs as a test program of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ai/ai_callback.h"
#include "pagehost/ai/tests/ai_test_support.h"
#include "pagehost/tests/fake_page_values.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(AIGestureOffTest, EnableGestureInitialisesNothing) {
  SCReporter::SetSuppressed(true);
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", program.path());
  program.WriteFile("config.json", R"({"cache": "ai_cache"})");
  util::LoadConfig(true);
  home.dir().WriteFile(".local/share/ai_cache/cloud_settings.json",
                       R"({"data":{"settings":{"gesture_config_info":{"enable_gesture":0}}}})");
  ASSERT_FALSE(ConfigCloud::GetInstance()->GetEnableGesture());

  ScopedRendererThread thread;
  FakeRendererPage page;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<AIBridge> bridge =
      static_cast<AIBridge*>(MakeAIBridge(page.context(), page.browser(), object).get());
  std::vector<std::string> calls;
  page.CallFromPage(object->GetValue("enableGesture"), {});
  EXPECT_NE(bridge->wrapper(), nullptr);
  EXPECT_EQ(AICallback::GetInstance()->bridge(), bridge);
  EXPECT_FALSE(bridge->hand_detect());
  // A recording wrapper sees no hand call either way.
  bridge->ReplaceWrapper(std::make_unique<RecordingAIWrapper>(&calls));
  page.CallFromPage(object->GetValue("enableGesture"), {});
  page.CallFromPage(object->GetValue("disableGesture"), {});
  EXPECT_TRUE(calls.empty());
  bridge->Release();
}

}  // namespace
