// The machine's network configuration as the network monitor needs it: the adapter that
// carries the default route (its addresses, mask and gateway), the DNS servers, and a
// watcher that reports connectivity changes. Linux sources: rtnetlink for routes and
// links, getifaddrs for addresses, /sys/class/net for the adapter kind, resolv.conf for
// DNS (read through plat::sysPath so fixture trees can stand in).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plat {

// One IPv4 address of an adapter. type: 0 wired (Ethernet), 1 wireless, -1 anything else.
struct AdapterAddress {
  int32_t type = -1;
  std::string ip;
  std::string ipmask;
  std::string gateway;
};

// The IPv4 default route of the main table: its interface and gateway. False when there is
// none, or its interface is not up or has lost its link (no carrier). error (optional) is 0, or the
// errno value when the routes could not be asked for at all.
bool DefaultRoute(std::string* interface_name, std::string* gateway, int* error = nullptr);

// Connected to the internet as far as this machine can tell: a default route through an
// interface that is up and has its link.
bool HasDefaultRoute();

// One record per IPv4 address of the default route's interface, all with the same type and
// gateway; empty when there is no default route. error (optional) as for DefaultRoute.
std::vector<AdapterAddress> DefaultRouteAdapterAddresses(int* error = nullptr);

// The adapter kind of an interface from /sys/class/net/IF: wireless 1, ARP type 1 (Ethernet)
// 0, anything else (loopback, tunnels, unknown) -1.
int32_t AdapterType(const std::string& interface_name);

// The "nameserver" addresses of /etc/resolv.conf in file order. When that file names only
// systemd-resolved's stub (127.0.0.53), the upstream servers of
// /run/systemd/resolve/resolv.conf are taken instead.
std::vector<std::string> DnsServers();

// Parses resolv.conf text: the first word after each "nameserver", in order.
std::vector<std::string> ParseResolvConf(const std::string& text);

// Watches route and link changes over rtnetlink on its own thread and calls the function
// with the connectivity (0 connected, 1 not) after each batch of changes. Repeats are the
// caller's to suppress. The function runs on the watcher's thread.
class ConnectivityWatcher {
 public:
  explicit ConnectivityWatcher(std::function<void(int32_t state)> on_change);
  ~ConnectivityWatcher();

  ConnectivityWatcher(const ConnectivityWatcher&) = delete;
  ConnectivityWatcher& operator=(const ConnectivityWatcher&) = delete;

  // False when the netlink subscription could not be opened (no notices then).
  bool watching() const { return fd_ >= 0; }

 private:
  void Run();

  std::function<void(int32_t)> on_change_;
  int fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace plat
