// NetworkMonitor: pagehost's one watcher of the machine's network. It answers whether the
// machine is connected, lists the addresses of the adapter carrying the default route and
// the DNS servers, and tells registered listeners when connectivity changes.
//
// Listeners are held weakly: registering does not keep one alive, and a listener whose last
// owner has gone is skipped and dropped. While a notice is delivered the listener is held by
// a strong reference, so it cannot be destroyed under the call. A bridge registers in
// addListener and unregisters in its Release; after UnRegisterNetChangeCallBack returns,
// no notice starts on that listener any more.
//
// Threads: the free functions may be called from any thread; notices arrive on the
// connectivity watcher's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/os/netconfig.h"
#include "pagehost/net/net_state_change_callback.h"

struct NetAdapterInfo {
  int32_t type = -1;  // 0 Ethernet, 1 wireless LAN, -1 any other kind
  std::string ip;
  std::string ipmask;
  std::string gateway;
};

class NetworkMonitor {
 public:
  // The process's monitor, created on first use.
  static NetworkMonitor& Instance();

  // A monitor of its own (tests); starts watching at once.
  NetworkMonitor();
  ~NetworkMonitor();

  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  bool IsConnectedToInternet() const;
  // Sets state to 0 when connected, else leaves it; stores it as the last state.
  void GetNetState(int32_t& state);
  std::vector<NetAdapterInfo> GetNetAdapters() const;
  std::vector<std::string> GetDnsServers() const;

  void Register(const std::shared_ptr<NetStateChangeCallback>& listener);
  void UnRegister(const NetStateChangeCallback* listener);
  size_t ListenerCount() const;

  // A connectivity change: tells every listener when the state differs from the last one.
  void OnNetworkChanged(int32_t state);

 private:
  mutable std::mutex mutex_;  // guards listeners_ and last_state_
  // Held while notices are delivered, so UnRegister waits for a call under way.
  std::recursive_mutex delivery_mutex_;
  std::vector<std::weak_ptr<NetStateChangeCallback>> listeners_;
  int32_t last_state_ = -1;
  std::unique_ptr<plat::ConnectivityWatcher> watcher_;
};

// The process-wide entry points (each takes NetworkMonitor::Instance()).
void GetNetState(int32_t& state);
std::vector<NetAdapterInfo> GetNetAdapters();
std::vector<std::string> GetDnsServers();
void RegisterNetChangeCallBack(const std::shared_ptr<NetStateChangeCallback>& listener);
void UnRegisterNetChangeCallBack(const NetStateChangeCallback* listener);
// Runs the download speed test on the calling thread (see NetSpeedTest).
bool TestDownloadSpeed(const std::shared_ptr<NetStateChangeCallback>& receiver);
