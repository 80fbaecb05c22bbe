// The engine's switches, settings and start-up decisions.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceflib/common/browser/cef_settings_builder.h"
#include "ceflib/common/browser/simple_app.h"
#include "ceflib/common/browser/tests/browser_host_env.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "include/cef_command_line.h"

namespace {

// Writes the configuration first, because AppendSwitches reads it, and returns the switches in the
// order they were added. The written configuration stays in force afterwards, so the calling test
// has to put the default back.
std::vector<std::string> Switches(const std::string& config, const CloudSettings& cloud) {
  browserhost_test::WriteConfig(config);
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(0, nullptr);
  SimpleApp::AppendSwitches(cloud, command_line);
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> out;
  for (const CefString& arg : argv) {
    // The command line starts without a program name, and an empty argument would upset the exact
    // list comparison.
    if (!arg.empty())
      out.push_back(arg.ToString());
  }
  return out;
}

// The four flags move together, so the cases cover all off and all on, with no mixture.
CloudSettings AllCloudFlags(bool on) {
  CloudSettings cloud;
  cloud.enable_check_cert = on;
  cloud.gpu_watch_dog_enable = on;
  cloud.util_command_line_enable = on;
  cloud.renderer_command_line_enable = on;
  return cloud;
}

TEST(SimpleAppTest, SwitchesFollowConfigurationAndCloudSettings) {
  const std::vector<std::string> common_head = {"--disable-web-security",
                                                "--autoplay-policy=no-user-gesture-required",
                                                "--enable-media-stream=1"};
  struct Case {
    const char* name;
    // A fragment of JSON members with a leading comma, since it continues the object that
    // WriteConfig has begun. disableGpu is given as the string "true", while ignoreProxy is a real
    // boolean.
    std::string config;
    bool cloud_on;
    std::vector<std::string> tail;
  } cases[] = {
      {"gpu and proxy off, every cloud flag false",
       ",\"disableGpu\":\"true\",\"ignoreProxy\":true",
       false,
       {"--disable-gpu=1", "--disable-gpu-compositing=1", "--no-proxy-server", "--disable-pinch",
        "--allow-running-insecure-content", "--disable-gpu-watchdog"}},
      {"language and every cloud flag true",
       ",\"language\":\"zh-CN\",\"ignoreProxy\":false",
       true,
       {"--lang=zh-CN", "--disable-pinch", "--allow-running-insecure-content",
        "--enable-features=NetworkServiceInProcess", "--disable-features=AudioServiceOutOfProcess",
        "--disable-site-isolation-trials"}},
      {"empty language adds no lang switch",
       ",\"language\":\"\",\"ignoreProxy\":false",
       true,
       {"--disable-pinch", "--allow-running-insecure-content",
        "--enable-features=NetworkServiceInProcess", "--disable-features=AudioServiceOutOfProcess",
        "--disable-site-isolation-trials"}},
  };
  for (const Case& c : cases) {
    // The comparison is exact, so order counts: the three common switches come first, then the
    // case's own. A new switch in AppendSwitches must be added here at the same position.
    std::vector<std::string> want = common_head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    const std::vector<std::string> got = Switches(c.config, AllCloudFlags(c.cloud_on));
    EXPECT_EQ(got, want) << c.name;
    // No certificate switch and no plug-in path ever reach the engine.
    for (const std::string& s : got) {
      // The first case has enable_check_cert off, so even then certificate errors are not ignored
      // through a switch.
      EXPECT_EQ(s.find("ignore-certificate-errors"), std::string::npos) << c.name;
      EXPECT_EQ(s.find("ppapi-flash-path"), std::string::npos) << c.name;
    }
  }
  // The configuration is shared by the whole test program; without this, later tests would run
  // with the last case's language and proxy values.
  browserhost_test::WriteConfig();
}

TEST(SimpleAppTest, EveryChildCarriesTheSameChannelIdentity) {
  // Both launches go through one app object, and the test relies on that: the identity must stay
  // the same from one child to the next.
  CefRefPtr<SimpleApp> app(new SimpleApp);
  std::vector<std::string> uuids;
  for (int i = 0; i < 2; ++i) {
    CefRefPtr<CefCommandLine> child = CefCommandLine::CreateCommandLine();
    child->InitFromArgv(0, nullptr);
    app->OnBeforeChildProcessLaunch(child);
    uuids.push_back(child->GetSwitchValue("ipcuuid").ToString());
    EXPECT_EQ(child->GetSwitchValue("mainprocessid").ToString(), std::to_string(getpid()));
  }
  // A missing switch reads as an empty string, so two missing ones would compare equal; this check
  // rules that out.
  EXPECT_FALSE(uuids[0].empty());
  EXPECT_EQ(uuids[0], uuids[1]);
}

TEST(SimpleAppTest, RendererStartupInformationWithoutTheExtensionProcess) {
  CefRefPtr<SimpleApp> app(new SimpleApp);
  CefRefPtr<CefListValue> info = CefListValue::Create();
  app->OnRenderProcessThreadCreated(info);
  EXPECT_EQ(info->GetType(0), VTYPE_STRING);
  EXPECT_NE(info->GetString(0).ToString().find("starttime_report"), std::string::npos);
  // The type is checked before the value because GetBool also returns false for an entry that is
  // absent or of another type. The list is read by position, so the order of the two entries is
  // part of the contract.
  EXPECT_EQ(info->GetType(1), VTYPE_BOOL);
  EXPECT_FALSE(info->GetBool(1));
}

TEST(EngineSettingsTest, RemoteDebuggingPortOnlyWhenUsable) {
  struct Case {
    int configured;
    int expected;
  } cases[] = {{80, 0}, {70000, 0}, {9222, 9222}, {1024, 1024}};
  struct tm local = {};
  local.tm_year = 126;
  local.tm_mon = 2;
  local.tm_mday = 5;
  for (const Case& c : cases) {
    browserhost_test::WriteConfig(",\"remoteDebugPort\":" + std::to_string(c.configured));
    // Fresh settings for each case, so a port accepted earlier cannot carry over into the next
    // check.
    CefSettings settings;
    pagecore::BuildEngineSettings(local, &settings);
    EXPECT_EQ(settings.remote_debugging_port, c.expected) << c.configured;
  }
  browserhost_test::WriteConfig();
}

TEST(EngineSettingsTest, PathsLogFileAndCertificatePolicy) {
  struct tm local = {};
  local.tm_year = 126;  // 2026
  local.tm_mon = 2;     // March
  local.tm_mday = 5;
  // tm_year counts from 1900 and tm_mon from 0, so 126, 2 and 5 become 2026, 03 and 05, with month
  // and day padded to two digits.
  EXPECT_EQ(pagecore::LogDateText(local), "20260305");
  CefSettings settings;
  pagecore::BuildEngineSettings(local, &settings);
  const std::string cache = util::GetCacheDirA();
  EXPECT_EQ(settings.cache_path.ToString(), cache);
  EXPECT_EQ(settings.log_file.ToString(), cache + "/logs/20260305/debug.log");
  // Building the settings also creates the dated log folder on disk; it does not merely name it.
  EXPECT_TRUE(util::IsDirectory(cache + "/logs/20260305"));
  EXPECT_EQ(settings.browser_subprocess_path.ToString(),
            browserhost_test::ProgramDir() + "/pagehost");
  EXPECT_EQ(settings.ignore_certificate_errors, 0);
  EXPECT_EQ(settings.no_sandbox, 1);
  EXPECT_FALSE(settings.user_agent.empty());
  EXPECT_LE(settings.user_agent.ToString().size(), 255u);
}

// A device is registered when it has no id yet (0) or when the two versions differ. Id 42 with
// 3.3.0 on both sides is the one case that skips it; an empty install version counts as different.
TEST(EngineSettingsTest, DeviceRegistrationRule) {
  struct Case {
    int64_t device_id;
    const char* config_version;
    const char* install_version;
    bool register_device;
  } cases[] = {
      {0, "3.3.0", "3.3.0", true},  {0, "3.3.0", "", true},  {42, "3.3.0", "3.3.0", false},
      {42, "3.3.0", "3.2.9", true}, {42, "3.3.0", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pagecore::ShouldRegisterDevice(c.device_id, c.config_version, c.install_version),
              c.register_device)
        << c.device_id << " " << c.install_version;
  }
}

}  // namespace
