/*
 * Checks which page the browser opens first and which hosts are granted the bridge. Each case
 * writes a config, and where needed a cached cloud file, into a fresh environment and compares the
 * address or host list that results. The shell's address is kept outside that environment, so it
 * is set for every case and cleared at the end.
 */
#include "ceflib/common/util/start_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/files.h"

namespace {

// The order of precedence is the shell's address, then the cloud's gray domain, then the
// configured url. The gray domain counts only if it is enabled, uses https, names a host in
// start_page_hosts and debug is off; otherwise the configured url is used.
TEST(StartPageTest, RuleTable) {
  struct Case {
    const char* name;
    std::string config;
    std::string cloud;  // cloud_settings.json, empty for none
    std::string shell;
    std::string expected;  // "LOCAL" stands for the bundled page
  };
  // Written in mixed case on purpose: the gray addresses use "class.example", so the match must
  // ignore case.
  const std::string hosts = "\"start_page_hosts\":[\"Class.Example\"]";
  auto gray = [](const std::string& domain) {
    return "{\"data\":{\"settings\":{\"network_gray_config\":{\"enable\":1,\"domain\":\"" + domain +
           "\"}}}}";
  };
  const Case cases[] = {
      {"url as configured", "{\"url\":\"https://a/\"}", "", "", "https://a/"},
      {"no url gives empty", "{}", "", "", ""},
      {"test gives the local page", "{\"url\":\"test\"}", "", "", "LOCAL"},
      {"shell url wins", "{\"url\":\"https://a/\"," + hosts + "}", gray("https://class.example/"),
       "https://shell/", "https://shell/"},
      {"allowed gray domain wins over url", "{\"url\":\"https://a/\"," + hosts + "}",
       gray("https://class.example/room"), "", "https://class.example/room"},
      {"gray domain over http refused", "{\"url\":\"https://a/\"," + hosts + "}",
       gray("http://class.example/"), "", "https://a/"},
      {"gray domain of another host refused", "{\"url\":\"https://a/\"," + hosts + "}",
       gray("https://evil.example/"), "", "https://a/"},
      {"user info trick refused", "{\"url\":\"https://a/\"," + hosts + "}",
       gray("https://class.example@evil.example/"), "", "https://a/"},
      {"no configured hosts refuses all", "{\"url\":\"https://a/\"}",
       gray("https://class.example/"), "", "https://a/"},
      {"debug ignores the gray config", "{\"debug\":true,\"url\":\"https://a/\"," + hosts + "}",
       gray("https://class.example/"), "", "https://a/"},
      {"gray disabled", "{\"url\":\"https://a/\"," + hosts + "}",
       "{\"data\":{\"settings\":{\"network_gray_config\":{\"enable\":0,\"domain\":"
       "\"https://class.example/\"}}}}",
       "", "https://a/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloudtest::CloudEnv env;
    env.WriteConfig(c.config);
    // A case without cloud settings leaves no cache file at all, rather than an empty one.
    if (!c.cloud.empty())
      util::WriteFile(ConfigCloud::CachePath(), c.cloud);
    ConfigCloud cloud;
    // Set even when empty, so the address from the "shell url wins" case does not carry over into
    // the next one.
    util::SetShellOpenUrl(c.shell);
    std::string expected =
        c.expected == "LOCAL" ? "file://" + env.program().path() + "/h5/index.html" : c.expected;
    EXPECT_EQ(util::GetDefaultUrl(cloud), expected);
  }
  util::SetShellOpenUrl("");
}

// A program folder whose name holds URL delimiters still names its own bundled page: the
// folder's '#', '%' and '?' are escaped rather than starting a fragment, an escape or a query.
TEST(StartPageTest, TheBundledPageOfAFolderWithUrlDelimitersInItsName) {
  cloudtest::CloudEnv env;
  const std::string folder = env.program().MakeDir("C# 100%41 ?x");
  testsupport::ScopedEnv program;
  program.Set("PLAT_PROGRAM_DIR", folder);
  env.program().WriteFile("C# 100%41 ?x/config.json", R"({"url":"test"})");
  // Has to follow both the variable and the config.json above, so that the load finds the new
  // folder and its "test" url.
  util::LoadConfig(true);
  ConfigCloud cloud;
  // In the folder's name '#' becomes %23, '%' becomes %25 and '?' becomes %3F, while spaces stay
  // as they are. Without the escape, "%41" would be read as the letter A and name another folder.
  EXPECT_EQ(util::GetDefaultUrl(cloud),
            "file://" + env.program().path() + "/C%23 100%2541 %3Fx/h5/index.html");
}

// Listed names replace the start page's host and are not added to it: ["","c"] gives only c. An
// empty list or a value that is no list falls back to that host, in lower case and without port,
// path or query, so "Start.Example:8443/room?x=1" gives start.example. The bundled page is a file
// and yields an empty list.
TEST(StartPageTest, BridgeHostsAreTheListedOnesOrTheStartPagesHost) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> expected;
  } cases[] = {
      {"listed hosts",
       R"({"url":"https://start.example/","bridge_hosts":["a.example","b.example"]})",
       {"a.example", "b.example"}},
      {"empty list: the start page's host",
       R"({"url":"https://Start.Example:8443/room?x=1","bridge_hosts":[]})",
       {"start.example"}},
      {"no list: the start page's host", R"({"url":"https://start.example/"})", {"start.example"}},
      {"empty names are skipped",
       R"({"url":"https://start.example/","bridge_hosts":["","c"]})",
       {"c"}},
      {"the bundled page names no host", R"({"url":"test"})", {}},
      {"not a list: the start page's host",
       R"({"url":"https://start.example/","bridge_hosts":"x.example"})",
       {"start.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloudtest::CloudEnv env;
    env.WriteConfig(c.config);
    // Compares whole vectors, so the order of the configured names matters as well.
    EXPECT_EQ(util::GetBridgeHosts(), c.expected);
  }
}

}  // namespace
