// What pagehost relies on of the common services, checked as pagehost uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/send_process_message.h"
#include "ceflib/common/util/text_time.h"
#include "testing/renderer_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CommonContractTest, ProcessMessagesGoThroughTheMainFrameOnly) {
  cefshim::fakes::FakeRendererPage page;
  util::SendProcessMessage(page.browser(), PID_BROWSER, CefProcessMessage::Create("m1"));
  // With no browser the message is dropped quietly: the outbox below holds m1 alone.
  util::SendProcessMessage(nullptr, PID_BROWSER, CefProcessMessage::Create("m2"));
  const std::vector<cefshim::fakes::RecordingOutbox::Sent> sent = page.outbox().messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message->GetName().ToString(), "m1");
  EXPECT_EQ(sent[0].frame_id, page.frame()->GetIdentifier());
}

TEST(CommonContractTest, MapToJsonMakesAnObject) {
  EXPECT_EQ(util::MapToJson({{"name", "renderer"}}), R"({"name":"renderer"})");
  EXPECT_EQ(util::MapToJson({}), "{}");
}

TEST(CommonContractTest, LogLevelsZeroToFourAreDebugToCritical) {
  testsupport::TempHome home;
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", program.path());
  program.WriteFile("config.json", R"({"cache":"ContractCache"})");
  // The environment variable and the file must be in place first, since the log directory checked
  // next is built from the cache name in this configuration.
  util::LoadConfig(true);
  EXPECT_EQ(util::GetLogDir(), home.data_home() + "/ContractCache/logs/");
  // The threshold is set to trace, below debug, so that level 0 is not filtered out.
  InitLogging("levels.log", "day/", "trace");
  const char* names[] = {"debug", "info", "warning", "error", "critical"};
  for (int level = 0; level <= 4; ++level)
    LogString(level, std::string("line ") + std::to_string(level));
  // One past the last valid level: the line is discarded, not clamped to critical.
  LogString(5, "never");
  // Read back without an explicit flush, so each line must have reached the file by the time
  // LogString returns.
  const std::string text = testsupport::ReadFile(util::GetLogDir() + "day/levels.log");
  for (int level = 0; level <= 4; ++level) {
    EXPECT_NE(text.find(std::string("] [") + names[level] + "] line " + std::to_string(level)),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(text.find("never"), std::string::npos);
  // Upper case is accepted, and an unknown name falls back to debug.
  EXPECT_EQ(LogLevelFromName("INFO"), spdlog::level::info);
  EXPECT_EQ(LogLevelFromName("verbose"), spdlog::level::debug);
}

TEST(CommonContractTest, FilesAndIdentityAnswerTheirEmptyCases) {
  testsupport::TempHome home;
  EXPECT_EQ(util::GetFileMd5(L"/nonexistent/file"), "");
  EXPECT_EQ(util::GetFileSize(L""), 0);
  const std::wstring download = util::GetDownloadDir();
  // The suffix is 10 characters long; a shorter path would make the subtraction wrap and substr
  // throw.
  EXPECT_EQ(download.substr(download.size() - 10), L"/download/");
  // The home is fresh and the test creates no directory in it, so the directory has to come from
  // the utilities themselves.
  EXPECT_TRUE(util::PathExists(download));
  int dots = 0;
  // Two dots mean three parts, as in 1.2.3.
  for (char c : util::GetOSVersion())
    dots += c == '.';
  EXPECT_EQ(dots, 2) << util::GetOSVersion();
  EXPECT_FALSE(util::GetMachineId().empty());
}

}  // namespace
