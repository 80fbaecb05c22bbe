/*
 * Answers questions about the network by asking the kernel each time; no result is cached.
 * DefaultRoute is the centre: it takes a route from a netlink dump and accepts it only if the
 * interface also has its link, and both the address list and the connectivity check build on it.
 * The watcher uses netlink notices merely as a trigger and then runs that same check, so a
 * notice's content never decides the state. DNS servers are read separately, from resolv.conf
 * text.
 */
#include "base/os/netconfig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "base/os/sys_path.h"

namespace plat {
namespace {

std::string Ipv4Text(const void* address) {
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, address, text, sizeof(text)))
    return std::string();
  return text;
}

// Up and running: switched on, and with its link (a cable plugged in, a wireless network
// joined). A link that went away keeps its routes, only marked "linkdown", and the kernel
// still sends through them, so a route alone does not tell that the link is there.
bool InterfaceIsUp(const std::string& name) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  bool up = false;
  // An interface appears once per address, so its name can occur several times; the first entry
  // with both flags settles it.
  for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (entry->ifa_name && name == entry->ifa_name && (entry->ifa_flags & IFF_UP) &&
        (entry->ifa_flags & IFF_RUNNING)) {
      up = true;
      break;
    }
  }
  freeifaddrs(list);
  return up;
}

// Dumps the IPv4 routes and returns the main table's default route, if any. When the dump
// cannot be asked for, *error (if given) receives the errno value.
bool ReadDefaultRoute(std::string* interface_name, std::string* gateway, int* error) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    if (error)
      *error = errno;
    return false;
  }
  struct {
    struct nlmsghdr header;
    struct rtmsg route;
  } request = {};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  // A dump request is answered with a series of messages that ends in NLMSG_DONE, which the loop
  // below waits for.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_INET;
  if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
    if (error)
      *error = errno;
    close(fd);
    return false;
  }
  bool found = false;
  bool finished = false;
  std::vector<char> buffer(32 * 1024);
  // The answer can span several reads. A route already found does not end the loop; the rest is
  // read and passed over until the end mark, an error or a failed read.
  while (!finished) {
    ssize_t length = recv(fd, buffer.data(), buffer.size(), 0);
    if (length <= 0)
      break;
    // NLMSG_NEXT also lowers length by the message it steps over, so length is what remains of
    // this read.
    for (auto* header = reinterpret_cast<struct nlmsghdr*>(buffer.data());
         NLMSG_OK(header, static_cast<unsigned>(length)); header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        finished = true;
        break;
      }
      if (header->nlmsg_type != RTM_NEWROUTE || found)
        continue;
      auto* route = static_cast<struct rtmsg*>(NLMSG_DATA(header));
      // A destination length of 0 is the prefix that matches every address, which makes it a
      // default route.
      if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 ||
          route->rtm_table != RT_TABLE_MAIN || route->rtm_type != RTN_UNICAST)
        continue;
      int attribute_length = RTM_PAYLOAD(header);
      int interface_index = 0;
      // Stays empty for a route without a gateway, such as one over a point-to-point link; the
      // route still counts.
      std::string via;
      for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, attribute_length);
           attribute = RTA_NEXT(attribute, attribute_length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
          std::memcpy(&interface_index, RTA_DATA(attribute), sizeof(int));
        else if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) >= 4)
          via = Ipv4Text(RTA_DATA(attribute));
      }
      char name[IF_NAMESIZE] = {};
      // An interface removed since the dump has no name any more; the search then goes on with the
      // next route.
      if (interface_index > 0 && if_indextoname(interface_index, name)) {
        *interface_name = name;
        *gateway = via;
        found = true;
      }
    }
  }
  close(fd);
  return found;
}

}  // namespace

bool DefaultRoute(std::string* interface_name, std::string* gateway, int* error) {
  std::string name, via;
  // Cleared first, so that false with *error still 0 means there is no usable route, not that the
  // question failed.
  if (error)
    *error = 0;
  if (!ReadDefaultRoute(&name, &via, error) || !InterfaceIsUp(name))
    return false;
  if (interface_name)
    *interface_name = name;
  if (gateway)
    *gateway = via;
  return true;
}

bool HasDefaultRoute() {
  return DefaultRoute(nullptr, nullptr);
}

int32_t AdapterType(const std::string& interface_name) {
  // The name becomes part of a path, so a slash or a dot name would lead out of /sys/class/net.
  if (interface_name.empty() || interface_name.find('/') != std::string::npos ||
      interface_name == "." || interface_name == "..")
    return -1;
  const std::string base = "/sys/class/net/" + interface_name;
  // Must come before the type check: wireless adapters usually report ARP type 1 as well and would
  // pass for wired.
  if (!ListSysDir(base + "/wireless").empty() || !ReadSysLine(base + "/phy80211/name").empty())
    return 1;
  return ReadSysLine(base + "/type") == "1" ? 0 : -1;
}

std::vector<AdapterAddress> DefaultRouteAdapterAddresses(int* error) {
  std::vector<AdapterAddress> addresses;
  std::string name, gateway;
  if (!DefaultRoute(&name, &gateway, error))
    return addresses;
  const int32_t type = AdapterType(name);
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return addresses;
  for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // ifa_addr is null for an interface without an address, so it is tested before the family is
    // read.
    if (!entry->ifa_name || name != entry->ifa_name || !entry->ifa_addr ||
        entry->ifa_addr->sa_family != AF_INET)
      continue;
    AdapterAddress address;
    address.type = type;
    address.ip = Ipv4Text(&reinterpret_cast<struct sockaddr_in*>(entry->ifa_addr)->sin_addr);
    if (entry->ifa_netmask)
      address.ipmask =
          Ipv4Text(&reinterpret_cast<struct sockaddr_in*>(entry->ifa_netmask)->sin_addr);
    address.gateway = gateway;
    addresses.push_back(address);
  }
  freeifaddrs(list);
  return addresses;
}

std::vector<std::string> ParseResolvConf(const std::string& text) {
  std::vector<std::string> servers;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword, server;
    // Needs both words: a "nameserver" without a value adds nothing, text after the address is
    // ignored, and "#nameserver" is a different keyword.
    if ((words >> keyword) && keyword == "nameserver" && (words >> server))
      servers.push_back(server);
  }
  return servers;
}

std::vector<std::string> DnsServers() {
  std::string text;
  if (!ReadSysFile("/etc/resolv.conf", &text))
    return {};
  std::vector<std::string> servers = ParseResolvConf(text);
  if (servers.size() == 1 && servers[0] == "127.0.0.53") {
    std::string upstream;
    if (ReadSysFile("/run/systemd/resolve/resolv.conf", &upstream)) {
      std::vector<std::string> real = ParseResolvConf(upstream);
      // With an unreadable or empty upstream file the stub stays in the list, as it still answers
      // queries.
      if (!real.empty())
        servers = real;
    }
  }
  return servers;
}

ConnectivityWatcher::ConnectivityWatcher(std::function<void(int32_t)> on_change)
    : on_change_(std::move(on_change)) {
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd_ < 0)
    return;
  struct sockaddr_nl local = {};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  // On failure fd_ goes back to -1, which makes watching() false, and no thread starts. An opened
  // wake_fd_ is left for the destructor to close.
  if (wake_fd_ < 0 || bind(fd_, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // Started last: Run reads both descriptors without a lock, so they must be final by now.
  thread_ = std::thread(&ConnectivityWatcher::Run, this);
}

// Must not run on the watcher's own thread, so on_change must not destroy the watcher: a thread
// cannot join itself.
ConnectivityWatcher::~ConnectivityWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    // Makes wake_fd_ readable, which ends the poll in Run that otherwise waits without limit.
    ssize_t written = write(wake_fd_, &one, sizeof(one));
    (void)written;
    // Waits for a callback in progress too. The descriptors are closed only afterwards, so Run
    // never polls a closed or reused one.
    thread_.join();
  }
  if (fd_ >= 0)
    close(fd_);
  if (wake_fd_ >= 0)
    close(wake_fd_);
}

void ConnectivityWatcher::Run() {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    // Looked at before the netlink socket, so a stop wins over notices still queued.
    if (fds[1].revents)
      return;
    // Drain everything queued, then judge once: one change often arrives as several
    // messages (link, address, route).
    bool any = false;
    for (;;) {
      ssize_t length = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (length > 0) {
        any = true;
        continue;
      }
      // ENOBUFS: notices were lost; the state is read afresh anyway.
      if (length < 0 && errno == ENOBUFS) {
        any = true;
        continue;
      }
      break;
    }
    // The check opens its own netlink socket, so its dump replies do not mix with the notices on
    // fd_.
    if (any && on_change_)
      on_change_(HasDefaultRoute() ? 0 : 1);
  }
}

}  // namespace plat
