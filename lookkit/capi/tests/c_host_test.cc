// The plain-C host against the loopback effect service, through liblookkit.so: a panel of
// three effects whose third archive is missing, so the run lists three, downloads two with
// progress, finds those two ready and reads one failure through the failure record's slots.
// Beside it, the plain-C calls of the slots no lesson host makes.
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/c_host.h"
#include "lookkit/capi/tests/c_slot_calls.h"
#include "tests/support/effect_service.h"
#include "tests/support/temp_dir.h"

namespace lookkit_capi_test {
namespace {

TEST(CHost, ReplaysTheLessonHostsSequence) {
  testsupport::EffectService service;
  ASSERT_TRUE(service.Start());
  for (const char* id : {"ok1", "ok2", "gone"}) {
    testsupport::EffectSpec spec;
    spec.id = id;
    service.AddEffect(spec);
  }
  service.SetReply("/files/gone.zip", testsupport::Reply{404, "missing"});
  service.SetPanel("lesson", std::string("1"), {"ok1", "ok2", "gone"});
  testsupport::TempDir dir;

  lk_c_host_report report;
  const int result =
      lk_c_host_run(service.Host().c_str(), dir.Path("effects").c_str(), "lesson", &report);
  EXPECT_EQ(result, 0) << report.error;
  EXPECT_EQ(report.listed, 3);
  EXPECT_EQ(report.effects, 3);
  EXPECT_EQ(report.downloaded, 2);
  EXPECT_EQ(report.ready, 2);  // no models needed: downloaded is ready; the missing one is not
  EXPECT_EQ(report.failed, 1);
  EXPECT_NE(report.failure_code, 0);
  EXPECT_NE(std::string(report.failure_message).find("404"), std::string::npos)
      << report.failure_message;
  EXPECT_GE(report.progress_calls, 2);
  EXPECT_GE(report.last_progress, 0.0);
  EXPECT_LE(report.last_progress, 1.0);
  // The list (and its update check) and three archives, all through the host's function.
  EXPECT_GE(report.network_calls, 4);
  EXPECT_EQ(service.CountRequests("/files/gone.zip"), 1u);
  EXPECT_GT(report.log_lines, 0);
  EXPECT_EQ(report.one_callback_thread, 1);
  EXPECT_EQ(report.request_copied, 1);
}

TEST(CHost, CallsTheFetcherPeekerAndWriterSlots) {
  testsupport::TempDir dir;
  lk_c_slot_report report;
  EXPECT_EQ(lk_c_slot_calls_run(dir.MakeDir("slots").c_str(), &report), 0) << report.error;
  EXPECT_EQ(report.fetch_tasks, 3);
  EXPECT_EQ(report.peeker_answers, 1);
  EXPECT_EQ(report.peeker_removed, 1);
  EXPECT_EQ(report.streams_refused, 2);
  EXPECT_EQ(report.store_untouched, 1);
}

}  // namespace
}  // namespace lookkit_capi_test
