/*
 * Checks the reporting helpers at their two ends: the line in the local log and, for the plain
 * event, its arrival as a counted event. The log is read straight after the calls, so the lines
 * must be written before the helpers return, while the sending is waited for.
 */
#include "app/qos_report.h"

#include <gtest/gtest.h>

#include "app/local_log.h"
#include "app/tests/app_test_env.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(QosReportTest, LogsTheLineAndSendsTheEvent) {
  struct Case {
    const char* id;
    const char* message;
    const char* line;
  } cases[] = {
      {"app_probe_one", "hello", "qos event_id=app_probe_one, msg=hello\r\n"},
      {"app_probe_empty", "", "qos event_id=app_probe_empty, msg=\r\n"},
      {"app_probe_percent", "%1 %2", "qos event_id=app_probe_percent, msg=%1 %2\r\n"},
  };
  for (const Case& c : cases)
    reportQosEvent(c.id, c.message);
  const std::string text =
      testsupport::ReadFile(CLocalLog::instance()->logFilePath().toStdString());
  for (const Case& c : cases) {
    EXPECT_NE(text.find(c.line), std::string::npos) << c.id;
    // Exactly one event is expected, so these ids must not be reported elsewhere in the same run.
    EXPECT_TRUE(testsupport::PollUntil([&] { return apptest::EventCount(c.id) == 1; }, 5000))
        << c.id;
  }
}

TEST(QosReportTest, ShortHandsUseTheirEventIds) {
  reportClick("btn_probe");
  reportUiSlot("slot_probe");
  reportUiLog("MainWindow:probe");
  const std::string text =
      testsupport::ReadFile(CLocalLog::instance()->logFilePath().toStdString());
  EXPECT_NE(text.find("qos event_id=app_click, msg=btn_probe\r\n"), std::string::npos);
  EXPECT_NE(text.find("qos event_id=app_ui_slot, msg=slot_probe\r\n"), std::string::npos);
  EXPECT_NE(text.find("qos event_id=app_ui_log, msg=MainWindow:probe\r\n"), std::string::npos);
}

// The event name joins the map under the key "event" and is sorted with the rest: a, b, event.
// Each pair is followed by a comma and a blank, the last one too.
TEST(QosReportTest, KeyValuesLineListsThePairsInKeyOrder) {
  reportQosKeyValues({{"b", "2"}, {"a", "1"}}, "kv_probe");
  const std::string text =
      testsupport::ReadFile(CLocalLog::instance()->logFilePath().toStdString());
  EXPECT_NE(text.find("qos event=kv_probe, map=a:1, b:2, event:kv_probe, \r\n"), std::string::npos);
}

}  // namespace
