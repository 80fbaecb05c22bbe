#include "pagehost/net/network_monitor.h"

#include <algorithm>
#include <iostream>

#include "base/os/debug_output.h"
#include "pagehost/net/net_speed_test.h"

NetworkMonitor& NetworkMonitor::Instance() {
  static NetworkMonitor* monitor = new NetworkMonitor();  // lives until exit, never destroyed
  return *monitor;
}

NetworkMonitor::NetworkMonitor() {
  watcher_ = std::make_unique<plat::ConnectivityWatcher>([this](int32_t state) {
    // Every notice from the system is marked, also those that repeat the last state.
    plat::DebugOutput("=======exec callback=======");
    OnNetworkChanged(state);
  });
}

NetworkMonitor::~NetworkMonitor() {
  watcher_.reset();  // joins the watcher thread before the listeners go
}

bool NetworkMonitor::IsConnectedToInternet() const {
  return plat::HasDefaultRoute();
}

void NetworkMonitor::GetNetState(int32_t& state) {
  if (IsConnectedToInternet())
    state = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  last_state_ = state;
}

std::vector<NetAdapterInfo> NetworkMonitor::GetNetAdapters() const {
  std::vector<NetAdapterInfo> adapters;
  int error = 0;
  for (const plat::AdapterAddress& address : plat::DefaultRouteAdapterAddresses(&error))
    adapters.push_back({address.type, address.ip, address.ipmask, address.gateway});
  // Routes that cannot even be asked for are not the same as no connection: say why.
  if (error != 0)
    std::cerr << "GetNetworkConnections error : " << error << std::endl;
  return adapters;
}

std::vector<std::string> NetworkMonitor::GetDnsServers() const {
  return plat::DnsServers();
}

void NetworkMonitor::Register(const std::shared_ptr<NetStateChangeCallback>& listener) {
  if (!listener)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& known : listeners_) {
    if (known.lock() == listener)
      return;
  }
  listeners_.push_back(listener);
}

void NetworkMonitor::UnRegister(const NetStateChangeCallback* listener) {
  // Waits for a delivery under way (possibly to this listener) to end first. A listener
  // that unregisters from inside its own notice holds the lock already (recursive).
  std::lock_guard<std::recursive_mutex> delivering(delivery_mutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [listener](const std::weak_ptr<NetStateChangeCallback>& known) {
                                    auto alive = known.lock();
                                    return !alive || alive.get() == listener;
                                  }),
                   listeners_.end());
}

size_t NetworkMonitor::ListenerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_.size();
}

void NetworkMonitor::OnNetworkChanged(int32_t state) {
  std::lock_guard<std::recursive_mutex> delivering(delivery_mutex_);
  std::vector<std::shared_ptr<NetStateChangeCallback>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == last_state_)
      return;
    last_state_ = state;
    for (const auto& known : listeners_) {
      if (auto alive = known.lock())
        targets.push_back(std::move(alive));
    }
  }
  for (const auto& listener : targets)
    listener->OnNetStateChange(state);
}

void GetNetState(int32_t& state) {
  NetworkMonitor::Instance().GetNetState(state);
}

std::vector<NetAdapterInfo> GetNetAdapters() {
  return NetworkMonitor::Instance().GetNetAdapters();
}

std::vector<std::string> GetDnsServers() {
  return NetworkMonitor::Instance().GetDnsServers();
}

void RegisterNetChangeCallBack(const std::shared_ptr<NetStateChangeCallback>& listener) {
  NetworkMonitor::Instance().Register(listener);
}

void UnRegisterNetChangeCallBack(const NetStateChangeCallback* listener) {
  NetworkMonitor::Instance().UnRegister(listener);
}

bool TestDownloadSpeed(const std::shared_ptr<NetStateChangeCallback>& receiver) {
  return NetSpeedTest::Instance().TestDownloadSpeed(receiver);
}
