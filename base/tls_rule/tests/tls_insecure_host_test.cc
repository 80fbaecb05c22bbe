/*
 * Checks that two holders with different settings answer independently, and that URLs are split
 * into the host and port on which the matching rests.
 */
#include "base/tls_rule/tls_insecure_host.h"

#include <gtest/gtest.h>

#include "base/tls_rule/url_parts.h"

namespace plat {
namespace {

TEST(TlsInsecureHostTest, EachHolderKeepsItsOwnSetting) {
  TlsInsecureHost clients;
  TlsInsecureHost engine;
  engine.Set("127.0.0.1:8443");
  EXPECT_EQ(engine.Text(), "127.0.0.1:8443");
  EXPECT_TRUE(engine.MatchesHost("127.0.0.1"));
  EXPECT_TRUE(engine.MatchesUrl("https://127.0.0.1:8443/"));
  EXPECT_EQ(clients.Text(), "");
  EXPECT_FALSE(clients.MatchesHost("127.0.0.1"));
  EXPECT_FALSE(clients.MatchesUrl("https://127.0.0.1:8443/"));
  // A port the setting cannot name leaves nothing exempt.
  clients.Set("127.0.0.1:70000");
  // 70000 has five digits but exceeds 65535, so Set clears the host and even a URL with the same
  // port fails.
  EXPECT_FALSE(clients.MatchesUrl("https://127.0.0.1:70000/"));
  EXPECT_TRUE(engine.MatchesUrl("https://127.0.0.1:8443/"));
}

TEST(UrlPartsTest, ReadsHostAndPortAsTheTransferWould) {
  struct Case {
    const char* url;
    const char* host;
    int port;
  } cases[] = {
      {"https://User@Host.Example:8443/x", "host.example", 8443},
      {"https://[::1]/", "::1", 443},
      {"http://127.0.0.1/", "127.0.0.1", 80},
      {"not a url", "", 0},
  };
  // The rows cover dropped user info, lower-casing, stripped brackets, the default ports 443 and
  // 80, and a text that does not parse.
  for (const Case& c : cases) {
    EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
    EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
  }
}

}  // namespace
}  // namespace plat
