/*
 * Covers the version stamp read from a program file, the page view request built around it, and
 * the crash keys set for a user. All three draw on a config written through CloudEnv, and the
 * stamp wins over the version configured there. The page view goes to a loopback server so its
 * query can be compared as a whole, order included.
 */
#include "ceflib/common/util/page_view.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/girder/http_client.h"
#include "base/os/program_dir.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/file_version.h"
#include "ceflib/common/util/identity.h"
#include "include/cef_crash_util.h"

namespace {

TEST(FileVersionTest, StampOfTheProgramElseTheConfiguredVersion) {
  cloudtest::CloudEnv env;
  env.WriteConfig("{\"version\":\"9.8.7\"}");
  // This test program is stamped 1.2.3.4 by its build.
  EXPECT_EQ(util::ReadFileVersionStamp(plat::ProgramPath()), "1.2.3.4");
  EXPECT_EQ(util::GetAppFileVersion(), "1.2.3.4");
  // A program without a stamp, a file that is not ELF and a missing file all give an empty string
  // rather than an error.
  EXPECT_EQ(util::ReadFileVersionStamp("/bin/true"), "");
  EXPECT_EQ(util::ReadFileVersionStamp(env.program().WriteFile("x", "not an ELF file")), "");
  EXPECT_EQ(util::ReadFileVersionStamp(env.program().path() + "/missing"), "");
}

TEST(PageViewTest, QueryOrderContextAndUserAgent) {
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  cloudtest::CloudEnv env;
  env.WriteConfig("{\"vesper_host\":\"" + server.BaseUrl() +
                  "\",\"vesper_bid\":\"bid7\",\"version\":\"9.8.7\"}");
  util::SetProcessTypeName("browser");
  util::SendPageViewAsync();
  // The send is asynchronous, so the request count means nothing until this returns.
  util::WaitForPageViews();
  ASSERT_EQ(server.RequestCount(), 1u);
  testsupport::RecordedRequest r = server.Requests()[0];
  std::string machine = util::GetMachineId();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/log/sentry/v2/api/vesper/main/");
  // "&timestamp=" is 11 characters long. The value depends on the clock, so it is cut out here,
  // put back into the expected query and checked on its own with five seconds of tolerance.
  std::string ts = r.query.substr(r.query.find("&timestamp=") + 11);
  ts = ts.substr(0, ts.find('&'));
  EXPECT_EQ(r.query,
            "ev_type=pageview&hostname=127.0.0.1&protocol=https&url=https%3A%2F%2F127.0.0.1%2F"
            "&sample_rate=1&pid=%2Fnode%2Fbrowser_detail%2Fjserr&report_domain=127.0.0.1"
            "&screen_resolution=1920x1080&network_type=wifi&version=1.2.3.4&vesper_web_id=" +
                machine + "&vesper_session_id=" + machine +
                "&bid=bid7&process_type=browser&timestamp=" + ts +
                "&context=%7B%22version%22%3A%221.2.3.4%22%7D");
  EXPECT_NEAR(std::stoll(ts), static_cast<long long>(time(nullptr)), 5);
  EXPECT_EQ(r.Header("User-Agent"), util::GetUserAgent());
}

TEST(CrashKeysTest, KeyTable) {
  // With debug on, the configured bid b1 gives way to a fixed test one. The crash_type array is
  // passed on as its JSON text.
  struct Case {
    std::string config;
    std::string uid;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"{\"vesper_bid\":\"b1\",\"crash_type\":[1,2]}",
       "",
       {{"bid", "b1"}, {"ev_type", "pc_crash"}, {"crash_type", "[1,2]"}}},
      {"{\"vesper_bid\":\"b1\",\"debug\":true}",
       "42",
       {{"bid", "electron_qmv_test"}, {"context", "{\"uid\"=\"42\"}"}}},
  };
  for (const Case& c : cases) {
    cloudtest::CloudEnv env;
    env.WriteConfig(c.config);
    // Crash keys are process-wide, so without this a key from the previous case could satisfy the
    // checks.
    cefshim::ClearCrashKeys();
    util::SetProcessTypeName("browser");
    util::SetCrashKeysForUser(c.uid);
    auto keys = cefshim::GetCrashKeys();
    for (const auto& e : c.expected)
      EXPECT_EQ(keys[e.first], e.second) << e.first;
    EXPECT_EQ(keys["process_type"], "browser");
    EXPECT_EQ(keys["version"], "1.2.3.4");
    EXPECT_EQ(keys["vesper_web_id"], util::GetMachineId());
    // count() tells a missing key from an empty one: without a uid the context key must not exist
    // at all.
    EXPECT_EQ(keys.count("context"), c.uid.empty() ? 0u : 1u);
  }
}

}  // namespace
