#include "base/os/netconfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using Servers = std::vector<std::string>;

TEST(Netconfig, DnsServersComeFromResolvConfInFileOrder) {
  struct Case {
    const char* name;
    const char* resolv_conf;        // /etc/resolv.conf, nullptr for none
    const char* resolved_upstream;  // /run/systemd/resolve/resolv.conf, nullptr for none
    Servers expected;
  } cases[] = {
      {"two servers",
       "# generated\nsearch lan\nnameserver 192.168.1.1\n  nameserver\t8.8.4.4 # second\n"
       "options edns0\n",
       nullptr,
       {"192.168.1.1", "8.8.4.4"}},
      {"stub resolver replaced by its upstreams", "nameserver 127.0.0.53\n",
       "nameserver 10.0.0.1\nnameserver 10.0.0.2\n", Servers{"10.0.0.1", "10.0.0.2"}},
      {"stub resolver without upstream file", "nameserver 127.0.0.53\n", nullptr,
       Servers{"127.0.0.53"}},
      {"no nameserver lines", "search lan\n#nameserver 1.1.1.1\n", nullptr, Servers{}},
      {"no file", nullptr, nullptr, Servers{}},
  };
  for (const Case& c : cases) {
    testsupport::SysRoot root;
    if (c.resolv_conf)
      root.WriteFile("/etc/resolv.conf", c.resolv_conf);
    if (c.resolved_upstream)
      root.WriteFile("/run/systemd/resolve/resolv.conf", c.resolved_upstream);
    EXPECT_EQ(plat::DnsServers(), c.expected) << c.name;
  }
}

TEST(Netconfig, AdapterKindComesFromSysClassNet) {
  testsupport::SysRoot root;
  root.WriteFile("/sys/class/net/eth0/type", "1\n");
  root.WriteFile("/sys/class/net/wlan0/type", "1\n");
  root.MakeDir("/sys/class/net/wlan0/wireless");
  root.WriteFile("/sys/class/net/wlan0/wireless/.keep", "");
  root.WriteFile("/sys/class/net/lo/type", "772\n");
  root.WriteFile("/sys/class/net/tun0/type", "65534\n");
  struct Case {
    const char* name;
    int32_t type;
  } cases[] = {{"eth0", 0},  {"wlan0", 1},    {"lo", -1},
               {"tun0", -1}, {"absent0", -1}, {"../eth0", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(plat::AdapterType(c.name), c.type) << c.name;
}

}  // namespace
