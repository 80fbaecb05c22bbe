/*
 * Checks what the config getters return for good, broken, mistyped and missing files, using a
 * temporary HOME and program folder. Most tests write config.json, call Reload and then ask a
 * getter, because the loaded values are shared by the whole process. The device and crash reporter
 * files need no Reload, as their getters go to the file themselves. Tables of cases pair a file
 * text with the expected answer, so a new rule usually means one more row.
 */
#include "ceflib/common/config.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/common/utf8.h"
#include "base/girder/tls_policy.h"
#include "tests/support/temp_dir.h"

namespace {

// A temporary HOME and program folder; config.json is (re)read at the start of each test.
class ConfigTest : public ::testing::Test {
 protected:
  // A device config is kept once it holds a device id, so without this reset an id read by one
  // test would still be there in the next.
  ConfigTest() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    util::ResetDeviceConfigForTesting();
  }
  // Only writes the file. Unlike CloudEnv::WriteConfig it does not load it, which lets a test
  // observe the time between a change on disk and the next read.
  void WriteConfig(const std::string& text) { program_.WriteFile("config.json", text); }
  void Reload() { util::LoadConfig(true); }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

// Turns a flag into text so that flag getters fit in the same table as string and number getters.
std::string Str(bool b) {
  return b ? "true" : "false";
}

// With no file the proxy is ignored, yet a file that loads without an ignoreProxy member gives
// false, as the table further down shows. The initial value is therefore not a default for a
// missing member.
TEST_F(ConfigTest, MissingFileGivesInitialValues) {
  Reload();
  EXPECT_EQ(util::GetConfigVersion(), "");
  EXPECT_TRUE(util::IsIgnoreProxy());
  EXPECT_FALSE(util::IsDebug());
  EXPECT_FALSE(util::IsDisableGpu());
  EXPECT_EQ(util::GetRemoteDebugPort(), 0);
  EXPECT_EQ(util::GetConfigString("cache"), "");
  EXPECT_EQ(util::GetConfigDby(), "na");
  EXPECT_EQ(util::GetConfigSpeaker(), "default");
  EXPECT_EQ(util::GetGestureDetectTime(), 300);
  EXPECT_EQ(util::GetCacheDirA(), home_.data_home() + "/Tutorly_Vararor");
}

TEST_F(ConfigTest, BrokenFileIsRetriedOnTheNextGetter) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"not json", "version=1"},
      {"list at top", R"(["version"])"},
      {"string at top", R"("x")"},
      {"cut short", R"({"version":"1.0")"},
      {"garbage after", R"({"version":"1.0"} x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.text);
    Reload();
    EXPECT_EQ(util::GetConfigVersion(), "");
    EXPECT_TRUE(util::IsIgnoreProxy());
    // There is no Reload after this write. The failed load leaves the config open to another
    // attempt, and the getter below makes it.
    WriteConfig(R"({"version":"3.1"})");
    EXPECT_EQ(util::GetConfigVersion(), "3.1") << "the next getter reads the file again";
  }
}

// Each entry is followed by a comma, so an empty list gives "" while an entry with an empty name
// would still show up as a lone comma.
std::string NtpServers() {
  std::string joined;
  for (const std::string& server : util::GetNtpServers())
    joined += server + ",";
  return joined;
}

// A member of the wrong type reads as empty, 0 or false and is not converted. The flags differ in
// the type they want: debug needs a real boolean, disableGpu the text "true". A port counts only
// from 1024 to 65535. Names match by exact case and only at the top level, so a "cache" nested
// inside "n" is not found.
TEST_F(ConfigTest, MemberTypesAndRanges) {
  struct Case {
    const char* text;
    // Held as a function, not a value, because the getter may run only after this row's text has
    // been loaded.
    std::function<std::string()> get;
    const char* expected;
  } cases[] = {
      {R"({"version":"1.2.3",})", [] { return util::GetConfigVersion(); }, "1.2.3"},
      {R"({"version":5})", [] { return util::GetConfigVersion(); }, ""},
      {R"({"ignoreProxy":false})", [] { return Str(util::IsIgnoreProxy()); }, "false"},
      {R"({"version":"1"})", [] { return Str(util::IsIgnoreProxy()); }, "false"},
      {R"({"ignoreProxy":"true"})", [] { return Str(util::IsIgnoreProxy()); }, "false"},
      {R"({"debug":"true"})", [] { return Str(util::IsDebug()); }, "false"},
      {R"({"debug":true})", [] { return Str(util::IsDebug()); }, "true"},
      {R"({"remoteDebugPort":80})", [] { return std::to_string(util::GetRemoteDebugPort()); }, "0"},
      {R"({"remoteDebugPort":1024})", [] { return std::to_string(util::GetRemoteDebugPort()); },
       "1024"},
      {R"({"remoteDebugPort":65535})", [] { return std::to_string(util::GetRemoteDebugPort()); },
       "65535"},
      {R"({"remoteDebugPort":65536})", [] { return std::to_string(util::GetRemoteDebugPort()); },
       "0"},
      {R"({"remoteDebugPort":"9222"})", [] { return std::to_string(util::GetRemoteDebugPort()); },
       "0"},
      {R"({"remoteDebugPort":9222.0})", [] { return std::to_string(util::GetRemoteDebugPort()); },
       "0"},
      {R"({"device_app_id":99999999999})", [] { return std::to_string(util::GetDeviceAppId()); },
       "0"},
      {R"({"device_app_id":1234})", [] { return std::to_string(util::GetDeviceAppId()); }, "1234"},
      {R"({"disableGpu":"true"})", [] { return Str(util::IsDisableGpu()); }, "true"},
      {R"({"disableGpu":true})", [] { return Str(util::IsDisableGpu()); }, "false"},
      {R"({"version":"1"})", [] { return Str(util::IsDisableGpu()); }, "false"},
      {R"({"gestureDetectTime":500})",
       [] {
         // Joins value and flag so that one row checks both.
         return std::to_string(util::GetGestureDetectTime()) +
                Str(util::IsGestureDetectTimeFromConfig());
       },
       "500true"},
      {R"({"gestureDetectTime":"500"})",
       [] {
         // The text "500" reads as 0, not as the 300 given without a file, yet the flag is still
         // true: it reflects that the member is present, not that it is usable.
         return std::to_string(util::GetGestureDetectTime()) +
                Str(util::IsGestureDetectTimeFromConfig());
       },
       "0true"},
      {R"({"speaker":7})", [] { return util::GetConfigSpeaker(); }, ""},
      {R"({"crash_type":["a",1]})", [] { return util::GetConfigCrashType(); }, R"(["a",1])"},
      {R"({"crash_type":"a"})", [] { return util::GetConfigCrashType(); }, ""},
      {R"({"updateinfo":{"aid":"1593","app_name":"x"}})", [] { return util::GetUpdateAid(); },
       "1593"},
      {R"({"updateinfo":"1593"})", [] { return util::GetUpdateAid(); }, ""},
      {R"({"updateinfo":{"aid":1593}})", [] { return util::GetUpdateAid(); }, ""},
      {R"({"cache":"Tutorly_Vararor"})", [] { return util::GetConfigString("cache"); },
       "Tutorly_Vararor"},
      {R"({"cache":12})", [] { return util::GetConfigString("cache"); }, ""},
      {R"({"cache":"x","n":{"cache":"y"}})", [] { return util::GetConfigString("n"); }, ""},
      {R"({"vesper_host":"https://v.example"})", [] { return util::GetVesperHost(); },
       "https://v.example"},
      {R"({"Vesper_host":"https://v.example"})", [] { return util::GetVesperHost(); }, ""},
      {R"({"ntp_servers":["a.example","",7,"b.example"]})", NtpServers, "a.example,b.example,"},
      {R"({"ntp_servers":"a.example"})", NtpServers, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteConfig(c.text);
    Reload();
    EXPECT_EQ(c.get(), c.expected);
  }
}

TEST_F(ConfigTest, RawGettersDoNotLoad) {
  WriteConfig(R"({"app":"tutor","title":"Tutorly"})");
  Reload();
  EXPECT_EQ(util::GetAppNameIdRaw(), "tutor");
  EXPECT_EQ(util::GetTitleRaw(), "Tutorly");
}

// The name must be a single plain folder name, which keeps the cache directly below the data home.
// Absolute paths, "." and "..", and names with either kind of slash fall back to the fixed name.
TEST_F(ConfigTest, CacheNameFallsBackWhenNotAPlainFolderName) {
  struct Case {
    const char* config;
    const char* folder;
  } cases[] = {
      {R"({"cache":"MyCache"})", "MyCache"},
      {R"({"cache":""})", "Tutorly_Vararor"},
      {R"({})", "Tutorly_Vararor"},
      {R"({"cache":"/etc"})", "Tutorly_Vararor"},
      {R"({"cache":".."})", "Tutorly_Vararor"},
      {R"({"cache":"a/../.."})", "Tutorly_Vararor"},
      {R"({"cache":"a/b"})", "Tutorly_Vararor"},
      {R"({"cache":"..\\x"})", "Tutorly_Vararor"},
      {R"({"cache":"."})", "Tutorly_Vararor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    Reload();
    std::string expected = home_.data_home() + "/" + c.folder;
    EXPECT_EQ(util::GetCacheDirA(), expected);
    EXPECT_EQ(util::GetCacheDirW(), plat::Utf8ToWide(expected));
    struct stat st;
    // Asking for the path also creates the folder, so it must exist by now. The mask below drops
    // the file type bits and leaves the permissions, which must be for the owner only.
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// While the device id is 0 the file is read again at each getter, so every rewrite is seen; the
// first id other than 0 ends that.
TEST_F(ConfigTest, DeviceConfigIsReadUntilItHoldsADeviceId) {
  Reload();
  std::string file = util::GetCacheDirA() + "/device_config.json";
  EXPECT_EQ(util::GetDeviceId(), 0);
  program_.WriteFile("x", "");  // keeps the program folder busy; unrelated to the device file
  testsupport::TempDir scratch;
  // Writes elsewhere and renames into place, so the device file changes in one step and is never
  // half written. The rename needs both folders on the same filesystem, and the target folder
  // exists because GetCacheDirA was called above.
  auto write = [&](const std::string& text) {
    std::string tmp = scratch.WriteFile("d.json", text);
    ASSERT_EQ(::rename(tmp.c_str(), file.c_str()), 0);
  };
  write("not json");
  EXPECT_EQ(util::GetDeviceId(), 0);
  write(R"({"device_id":0,"install_id":5,"install_version":"2.0",})");
  // An id of 0 counts as not yet known, although the install values beside it are already taken.
  EXPECT_EQ(util::GetDeviceId(), 0);
  EXPECT_EQ(util::GetInstallId(), 5);
  EXPECT_EQ(util::GetInstallVersion(), "2.0");
  // Above 2^53 only a double's precision survives.
  write(R"({"device_id":9007199254740993.0,"install_id":7})");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it rounds to the even neighbour
  // 9007199254740992.
  EXPECT_EQ(util::GetDeviceId(), 9007199254740992LL);
  EXPECT_EQ(util::GetInstallId(), 7);
  write(R"({"device_id":42})");
  EXPECT_EQ(util::GetDeviceId(), 9007199254740992LL) << "kept once a device id is known";
}

TEST_F(ConfigTest, CrashReportServerUrl) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[Config]\r\nServerURL=https://crash.example/submit\r\nOther=1\r\n",
       "https://crash.example/submit"},
      {"ServerURL=http://c.example/x", "http://c.example/x"},
      {"ServerURL=ftp://c.example/x\n", ""},
      {"ServerURL=https:\n", ""},
      {" ServerURL=https://c.example\n", ""},
      {"ServerURL=ftp://a\nServerURL=https://b\n", "https://b"},
      {"ServerURL=https://a\rb\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    program_.WriteFile("crash_reporter.cfg", c.text);
    // No Reload is needed, since this getter reads the file on each call.
    EXPECT_EQ(util::GetCrashReportServerUrl(), c.expected);
  }
  ::unlink(program_.Path("crash_reporter.cfg").c_str());
  EXPECT_EQ(util::GetCrashReportServerUrl(), "");
}

}  // namespace

namespace {

// Loading the config passes the host name on to girder, where it is compared without regard to
// letter case.
TEST_F(ConfigTest, TlsInsecureHostIsTheOneRuleOfEveryHttpClient) {
  WriteConfig("{\"tls_insecure_host\":\"Test.Collector\"}");
  Reload();
  EXPECT_TRUE(girder::IsTlsInsecureHost("test.collector"));
  EXPECT_FALSE(girder::IsTlsInsecureHost("other.collector"));
  WriteConfig("{\"tls_insecure_host\":7}");
  // A value that is not text clears the host set by the earlier load instead of leaving it in
  // force.
  Reload();
  EXPECT_EQ(girder::TlsInsecureHost(), "");
}

}  // namespace
