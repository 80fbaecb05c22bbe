// Which frames may mount the native objects: a table of origins and pages against the
// configured policy, with real files for the program folder's pages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "browser/bridge_policy.h"
#include "include/cefshim/browser_options.h"
#include "tests/support/temp_dir.h"

namespace {

using cefshim::BridgeAllowed;
using cefshim::BridgePolicy;

TEST(BridgePolicyTest, AllowsOnlyCoursePagesProgramFilesBridgeHostsAndLoopbackWhenSwitched) {
  testsupport::TempDir program;
  testsupport::TempDir elsewhere;
  std::ofstream(program.path() + "/page.html") << "in";
  std::ofstream(elsewhere.path() + "/page.html") << "out";
  // The link's target has to exist: otherwise its row could be refused just for being missing, as
  // missing.html is, and would prove nothing about links that lead out of the folder.
  ASSERT_EQ(
      symlink((elsewhere.path() + "/page.html").c_str(), (program.path() + "/link.html").c_str()),
      0);
  const std::string in = "file://" + program.path() + "/page.html";
  const std::string out = "file://" + elsewhere.path() + "/page.html";

  BridgePolicy policy;
  // One entry covers the host and its subdomains, split at a dot and over https only:
  // live.course.example.com passes, while evilcourse.example.com and plain http do not.
  policy.hosts = {"course.example.com"};
  policy.program_dir = program.path();
  struct Case {
    std::string origin;
    std::string page;
    bool loopback;
    bool allowed;
  } const cases[] = {
      {"coursehttp://lesson", "coursehttp://lesson/a.html", false, true},
      {"coursehttps://lesson", "coursehttps://lesson/a.html", false, true},
      {"file:///", in, false, true},
      {"file:///", out, false, false},
      {"file:///", "file://" + program.path() + "/link.html", false, false},  // leads outside
      {"file:///", "file://" + program.path() + "/../" + "x/page.html", false, false},
      {"file:///", "file://" + program.path() + "/missing.html", false, false},
      {"http://evil.test", in, false, false},  // the scheme comes from the origin
      {"https://course.example.com", "https://course.example.com/", false, true},
      {"https://COURSE.example.com", "https://course.example.com/", false, true},
      {"https://live.course.example.com", "https://live.course.example.com/", false, true},
      {"https://evilcourse.example.com", "https://evilcourse.example.com/", false, false},
      {"https://course.example.com.evil.test", "https://x/", false, false},
      {"http://course.example.com", "http://course.example.com/", false, false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", false, false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", true, true},
      {"https://localhost", "https://localhost/", true, true},
      {"http://127.0.0.2", "http://127.0.0.2/", true, false},
      {"ws://127.0.0.1", "ws://127.0.0.1/", true, false},
      {"", "data:text/html,x", true, false},
      {"null", "about:blank", true, false},
  };
  for (const Case& c : cases) {
    // All rows share one policy object, so the switch is set anew each time; a row would otherwise
    // inherit the one before it.
    policy.allow_loopback = c.loopback;
    EXPECT_EQ(BridgeAllowed(policy, QUrl(QString::fromStdString(c.origin)),
                            QUrl(QString::fromStdString(c.page))),
              c.allowed)
        << c.origin << " " << c.page;
  }
}

// A program folder whose name holds non-ASCII characters and spaces: its pages keep the
// bridge whether their URL carries the name escaped (as the engine reports it) or as it is.
TEST(BridgePolicyTest, AllowsProgramPagesInAFolderWithANonAsciiName) {
  testsupport::TempDir temp;
  const std::string program = temp.path() + "/José Müller 张伟";
  // An ofstream creates no folders, so without this step page.html would silently not be written
  // and the allowed rows would fail.
  ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
  std::ofstream(program + "/page.html") << "in";
  // A real file one level above the program folder, so that the "/../page.html" row is refused for
  // its place and not for being missing.
  std::ofstream(temp.path() + "/page.html") << "out";
  // The same folder name as percent-escaped UTF-8: %C3%A9 is é and %20 a space. It must match
  // program_dir, which holds the plain name.
  const std::string escaped =
      "file://" + temp.path() + "/Jos%C3%A9%20M%C3%BCller%20%E5%BC%A0%E4%BC%9F/page.html";
  BridgePolicy policy;
  policy.program_dir = program;
  const struct {
    std::string page;
    bool allowed;
  } cases[] = {
      {"file://" + program + "/page.html", true},
      {escaped, true},
      {"file://" + program + "/../page.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BridgeAllowed(policy, QUrl("file:///"), QUrl(QString::fromStdString(c.page))),
              c.allowed)
        << c.page;
  }
}

TEST(BridgePolicyTest, TakesTheConfiguredHostsAndSwitch) {
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", "/opt/lessons");
  // Mixed case and an empty entry go in; the policy should hold the single lower-case host.
  cefshim::SetBridgeHosts({"Start.Example.COM", ""});
  cefshim::SetBridgeLoopbackAllowed(true);
  BridgePolicy policy = cefshim::CurrentBridgePolicy();
  EXPECT_EQ(policy.hosts, std::vector<std::string>{"start.example.com"});
  EXPECT_TRUE(policy.allow_loopback);
  EXPECT_EQ(policy.program_dir, "/opt/lessons");
  // An empty list replaces the earlier hosts instead of adding to them. This and the next call
  // also clear settings that outlive the local policy object.
  cefshim::SetBridgeHosts({});
  cefshim::SetBridgeLoopbackAllowed(false);
  // The local policy is a copy taken earlier, so it has to be fetched again to show the changed
  // settings.
  policy = cefshim::CurrentBridgePolicy();
  EXPECT_TRUE(policy.hosts.empty());
  EXPECT_FALSE(policy.allow_loopback);
}

}  // namespace
