/*
 * Checks the settings the extension takes from the cloud cache file and how config.json overrides
 * the gesture time. The first test builds a new ConfigCloud for each cache text, while the later
 * ones go through the process-wide instance, which keeps the values of its first read. The last
 * test counts file opens to hold down the cost of a broken config.json.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/files.h"
#include "extension/startup/gesture_settings.h"
#include "tests/support/file_open_counter.h"

namespace {

class ExtensionSettingsTest : public testing::Test {
 protected:
  void WriteConfig(const std::string& text) { env_.WriteConfig(text); }
  // Takes only the members inside "settings", without outer braces, and adds the wrapping the
  // cache file needs.
  static void WriteCache(const std::string& settings) {
    util::WriteFile(ConfigCloud::CachePath(), "{\"data\":{\"settings\":{" + settings + "}}}");
  }

  cloudtest::CloudEnv env_;
};

TEST_F(ExtensionSettingsTest, RecordValuesFromTheCache) {
  // Defaults belong to a whole group, not to single keys. With no gesture group the time is 300,
  // but a group that lacks the time yields 0; likewise the sampling interval drops from 10 to 0
  // once use_report is present without it.
  const struct {
    const char* label;
    const char* settings;  // null: no cache file
    bool use_report;
    int sampling;
    bool local_log;
    int gesture_time;
    bool gesture;
  } cases[] = {
      {"no cache file", nullptr, false, 10, true, 300, true},
      {"gesture off, 1000 ms",
       "\"gesture_config_info\":{\"enable_gesture\":0,\"gesture_detect_time\":1000}", false, 10,
       true, 1000, false},
      {"gesture group without the time", "\"gesture_config_info\":{\"enable_gesture\":1}", false,
       10, true, 0, true},
      {"use_report without the interval", "\"use_report\":{\"enable\":1}", true, 0, true, 300,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous case's file so that a null case really has none. The result is ignored
    // because the file may not exist yet.
    std::remove(ConfigCloud::CachePath().c_str());
    if (c.settings)
      WriteCache(c.settings);
    ConfigCloud cloud;
    EXPECT_EQ(cloud.GetUseReportEnable(), c.use_report);
    EXPECT_EQ(cloud.GetUseReportSamplingInterval(), c.sampling);
    EXPECT_EQ(cloud.GetLocalLogEnable(), c.local_log);
    EXPECT_EQ(cloud.GetGestureDetectTime(), c.gesture_time);
    EXPECT_EQ(cloud.GetEnableGesture(), c.gesture);
  }
}

TEST_F(ExtensionSettingsTest, GestureIntervalPrefersTheConfigurationKey) {
  // The process's settings are read once, on first use, from this cache file.
  WriteCache("\"gesture_config_info\":{\"gesture_detect_time\":1000}");
  EXPECT_EQ(extension::GetGestureDetectTime(), 1000);
  WriteConfig("{\"gestureDetectTime\":0}");
  // A configured 0 is a real value and must not fall back to the cloud's 1000.
  EXPECT_EQ(extension::GetGestureDetectTime(), 0);
  WriteConfig("{\"gestureDetectTime\":450}");
  EXPECT_EQ(extension::GetGestureDetectTime(), 450);
  // A cache written later changes nothing in this process.
  WriteCache("\"gesture_config_info\":{\"gesture_detect_time\":2000}");
  // With the key gone the cloud value applies again, and it is still 1000 rather than the 2000 now
  // in the file.
  WriteConfig("{}");
  EXPECT_EQ(extension::GetGestureDetectTime(), 1000);
}

// Asked for every local camera frame: an unreadable config.json is read at most once a
// second, and the answer is the cloud setting's.
TEST_F(ExtensionSettingsTest, AnUnreadableConfigurationIsReadAtMostOnceASecond) {
  // The text breaks off after the colon, so it cannot be parsed as JSON.
  WriteConfig(R"({"gestureDetectTime":)");
  // Read from the shared instance instead of written as a number, because an earlier test in the
  // same process may already have fixed its value.
  const int32_t cloud = ConfigCloud::GetInstance()->GetGestureDetectTime();
  const testsupport::OpensWhileAsking asked =
      testsupport::CountOpens(env_.program().Path("config.json"), 200,
                              [&] { ASSERT_EQ(extension::GetGestureDetectTime(), cloud); });
  ASSERT_GE(asked.opens, 0);
  // The extra one covers the first read: if 0 seconds passed, a single open is still allowed.
  EXPECT_LE(asked.opens, asked.seconds + 1);
}

}  // namespace
