// The browser handler starts the separate extension program when the cloud settings want it:
// the real program from the program folder, the connection marked in use, and renderers
// told so in their start-up information. One process, one connection: a program of its own.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "ceflib/common/browser/simple_app.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/browser/tests/recording_delegate.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "testing/fake_engine.h"
#include "testing/fake_threads.h"
#include "tests/support/bin_path.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ExtensionStartTest, HandlerStartsTheExtensionProgramWhenTheCloudWantsIt) {
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  const std::string program_dir = home.dir().MakeDir("prog");
  env.Set("PLAT_PROGRAM_DIR", program_dir);
  env.Set("CHROME_CRASHPAD_PIPE_NAME", home.dir().MakeDir("crash"));
  ASSERT_EQ(
      symlink(testsupport::BinPath("extension").c_str(), (program_dir + "/extension").c_str()), 0);
  home.dir().WriteFile("prog/config.json", "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\"}");
  util::LoadConfig(true);
  const std::string cloud =
      "{\"message\":\"ok\",\"data\":{\"settings\":{\"separation_process\":{\"enable\":1},"
      "\"render_type\":{\"type\":0},\"gpu_blacklist\":{\"blacklist\":\"\"}}}}";
  FILE* f = fopen(ConfigCloud::CachePath().c_str(), "w");
  ASSERT_TRUE(f);
  fwrite(cloud.data(), 1, cloud.size(), f);
  fclose(f);

  cefshim::fakes::FakeThreads threads;
  cefshim::fakes::FakeEngine engine;
  ipc::ClientHandlerBrowser* connection = ipc::ClientHandlerBrowser::GetInstance();
  ASSERT_FALSE(connection->IsExtensionEnabled());
  CefRefPtr<SimpleApp> app(new SimpleApp);
  CefRefPtr<CefListValue> before = CefListValue::Create();
  app->OnRenderProcessThreadCreated(before);
  EXPECT_FALSE(before->GetBool(1));

  browserhost_test::RecordingDelegate delegate;
  CefRefPtr<SimpleHandler> handler(new SimpleHandler(&delegate));
  EXPECT_TRUE(connection->IsExtensionEnabled());
  EXPECT_GT(connection->extension_pid(), 0);
  EXPECT_TRUE(testsupport::PollUntil(
      [&] { return connection->channel() && connection->channel()->acked(); }, 10000));
  CefRefPtr<CefListValue> after = CefListValue::Create();
  app->OnRenderProcessThreadCreated(after);
  EXPECT_TRUE(after->GetBool(1));

  // A second view's handler finds the connection in use and only joins it.
  const pid_t pid = connection->extension_pid();
  CefRefPtr<SimpleHandler> second(new SimpleHandler(&delegate));
  EXPECT_EQ(connection->extension_pid(), pid);

  handler = nullptr;
  second = nullptr;
  threads.RunUntilIdle();
  connection->StopHeart();
  connection->KillExtensionProcess();
}

}  // namespace
