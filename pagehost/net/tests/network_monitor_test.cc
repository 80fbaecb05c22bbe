#include "pagehost/net/network_monitor.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/os/debug_output.h"
#include "base/os/sys_path.h"
#include "tests/support/net_namespace.h"
#include "tests/support/poll.h"

namespace {

class Listener : public NetStateChangeCallback {
 public:
  void OnNetStateChange(int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
  }
  void OnSpeedTestResult(bool, double, double, double) override {}
  std::vector<int32_t> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> states_;
};

TEST(NetworkMonitorListeners, RegisteredOnceAndRemovedOnce) {
  NetworkMonitor monitor;
  auto listener = std::make_shared<Listener>();
  auto other = std::make_shared<Listener>();
  monitor.Register(listener);
  monitor.Register(listener);
  EXPECT_EQ(monitor.ListenerCount(), 1u);
  monitor.UnRegister(other.get());
  EXPECT_EQ(monitor.ListenerCount(), 1u);
  monitor.UnRegister(listener.get());
  EXPECT_EQ(monitor.ListenerCount(), 0u);
}

TEST(NetworkMonitorListeners, RepeatedStatesAreToldOnceInOrder) {
  NetworkMonitor monitor;
  auto first = std::make_shared<Listener>();
  auto second = std::make_shared<Listener>();
  monitor.Register(first);
  monitor.Register(second);
  for (int32_t state : {1, 1, 0, 0, 1})
    monitor.OnNetworkChanged(state);
  EXPECT_EQ(first->states(), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(second->states(), (std::vector<int32_t>{1, 0, 1}));
}

TEST(NetworkMonitorListeners, GoneOrUnregisteredListenersAreNotCalled) {
  NetworkMonitor monitor;
  auto kept = std::make_shared<Listener>();
  auto dropped = std::make_shared<Listener>();
  auto released = std::make_shared<Listener>();
  monitor.Register(kept);
  monitor.Register(dropped);
  monitor.Register(released);
  std::weak_ptr<Listener> dropped_watch = dropped;
  dropped.reset();  // destroyed without unregistering
  monitor.UnRegister(released.get());
  monitor.OnNetworkChanged(0);
  EXPECT_TRUE(dropped_watch.expired());
  EXPECT_EQ(kept->states(), std::vector<int32_t>{0});
  EXPECT_TRUE(released->states().empty());
}

// A listener that unregisters itself from inside its notice (what a bridge released on
// the notifying thread does) must not dead-lock.
TEST(NetworkMonitorListeners, ListenerMayUnregisterFromItsOwnNotice) {
  NetworkMonitor monitor;
  class SelfRemoving : public Listener {
   public:
    explicit SelfRemoving(NetworkMonitor* monitor) : monitor_(monitor) {}
    void OnNetStateChange(int32_t state) override {
      Listener::OnNetStateChange(state);
      monitor_->UnRegister(this);
    }
    NetworkMonitor* monitor_;
  };
  auto listener = std::make_shared<SelfRemoving>(&monitor);
  monitor.Register(listener);
  monitor.OnNetworkChanged(1);
  monitor.OnNetworkChanged(0);
  EXPECT_EQ(listener->states(), std::vector<int32_t>{1});
  EXPECT_EQ(monitor.ListenerCount(), 0u);
}

// Lets every socket(AF_NETLINK, ...) of this process fail with EACCES from now on; other
// calls are untouched.
bool RefuseNetlinkSockets() {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {static_cast<unsigned short>(sizeof(program) / sizeof(program[0])),
                              program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// When the routes cannot even be asked for, the adapter list is empty and the reason goes
// to the standard error stream.
TEST(NetworkMonitorAdaptersDeathTest, UnaskableRoutesAreReportedOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto list_without_netlink = [] {
    NetworkMonitor monitor;
    if (!RefuseNetlinkSockets())
      _exit(2);
    _exit(monitor.GetNetAdapters().empty() ? 0 : 1);
  };
  EXPECT_EXIT(list_without_netlink(), testing::ExitedWithCode(0),
              "GetNetworkConnections error : " + std::to_string(EACCES));
}

// Runs a shell command; fails the test when it does not succeed.
void RunShell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs inside fresh network and mount namespaces (started by the test below): a veth pair
// stands in for a wired adapter, and the default route is added and deleted.
TEST(NetworkNamespace, DISABLED_RouteChangesReachListenersOnce) {
  RunShell("mount -t sysfs sysfs /sys");
  RunShell("ip link set lo up");
  RunShell("ip link add v0 type veth peer name v1");
  RunShell("ip addr add 10.9.0.1/24 dev v0");
  RunShell("ip addr add 10.9.0.7/24 dev v0");
  RunShell("ip link set v0 up && ip link set v1 up");
  ASSERT_TRUE(testsupport::PollUntil(
      [] { return plat::ReadSysLine("/sys/class/net/v0/operstate") == "up"; }, 3000));

  // Each connectivity notice is marked on the debug output before the listeners hear it.
  std::mutex debug_mutex;
  size_t notices = 0;
  plat::SetDebugOutputHook([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(debug_mutex);
    if (text == "=======exec callback=======")
      ++notices;
  });
  const auto notice_count = [&] {
    std::lock_guard<std::mutex> lock(debug_mutex);
    return notices;
  };

  NetworkMonitor monitor;
  int32_t state = 1;
  monitor.GetNetState(state);
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(monitor.GetNetAdapters().empty());
  auto listener = std::make_shared<Listener>();
  monitor.Register(listener);

  RunShell("ip route add default via 10.9.0.2 dev v0");
  ASSERT_TRUE(testsupport::PollUntil([&] { return listener->states().size() >= 1; }, 3000));
  EXPECT_GE(notice_count(), 1u);
  const std::vector<NetAdapterInfo> adapters = monitor.GetNetAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  for (const NetAdapterInfo& adapter : adapters) {
    EXPECT_EQ(adapter.type, 0);
    EXPECT_EQ(adapter.ipmask, "255.255.255.0");
    EXPECT_EQ(adapter.gateway, "10.9.0.2");
  }
  EXPECT_EQ(adapters[0].ip, "10.9.0.1");
  EXPECT_EQ(adapters[1].ip, "10.9.0.7");

  RunShell("ip route del default");
  ASSERT_TRUE(testsupport::PollUntil([&] { return listener->states().size() >= 2; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // no late repeats
  EXPECT_EQ(listener->states(), (std::vector<int32_t>{0, 1}));

  monitor.UnRegister(listener.get());
  RunShell("ip route add default via 10.9.0.2 dev v0");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(listener->states().size(), 2u);
  plat::SetDebugOutputHook(nullptr);
}

// Runs inside fresh network and mount namespaces (started by the test below): the default
// route's adapter loses its link (the far end of the veth pair goes down, as when a cable is
// pulled) and gets it back. The route stays in the table all the while, marked "linkdown".
TEST(NetworkNamespace, DISABLED_LostLinkIsNoConnection) {
  RunShell("mount -t sysfs sysfs /sys");
  RunShell("ip link set lo up");
  RunShell("ip link add v0 type veth peer name v1");
  RunShell("ip addr add 10.9.0.1/24 dev v0");
  RunShell("ip link set v0 up && ip link set v1 up");
  const auto operstate_is = [](const char* state) {
    return testsupport::PollUntil(
        [state] { return plat::ReadSysLine("/sys/class/net/v0/operstate") == state; }, 3000);
  };
  ASSERT_TRUE(operstate_is("up"));

  NetworkMonitor monitor;
  auto listener = std::make_shared<Listener>();
  monitor.Register(listener);
  RunShell("ip route add default via 10.9.0.2 dev v0");
  ASSERT_TRUE(testsupport::PollUntil([&] { return listener->states().size() >= 1; }, 3000));
  EXPECT_EQ(monitor.GetNetAdapters().size(), 1u);

  RunShell("ip link set v1 down");
  ASSERT_TRUE(operstate_is("lowerlayerdown"));
  RunShell("ip route show default dev v0 | grep -q linkdown");
  EXPECT_TRUE(testsupport::PollUntil([&] { return listener->states().size() >= 2; }, 3000));
  int32_t state = 1;
  monitor.GetNetState(state);
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(monitor.GetNetAdapters().empty());

  RunShell("ip link set v1 up");
  ASSERT_TRUE(operstate_is("up"));
  EXPECT_TRUE(testsupport::PollUntil([&] { return listener->states().size() >= 3; }, 3000));
  EXPECT_EQ(listener->states(), (std::vector<int32_t>{0, 1, 0}));
  state = 1;
  monitor.GetNetState(state);
  EXPECT_EQ(state, 0);
  const std::vector<NetAdapterInfo> adapters = monitor.GetNetAdapters();
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].ip, "10.9.0.1");
  monitor.UnRegister(listener.get());
}

// Runs the named inner test of this program in namespaces of its own.
void ExpectPassesInNetNamespace(const std::string& filter) {
  const std::string unavailable = testsupport::NetNamespaceUnavailable();
  if (!unavailable.empty())
    GTEST_SKIP() << unavailable;
  std::string output;
  const int status = testsupport::RunSelfInNetNamespace(filter, &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(NetworkNamespace, RouteChangesReachListenersOnce) {
  ExpectPassesInNetNamespace("NetworkNamespace.DISABLED_RouteChangesReachListenersOnce");
}

TEST(NetworkNamespace, LostLinkIsNoConnection) {
  ExpectPassesInNetNamespace("NetworkNamespace.DISABLED_LostLinkIsNoConnection");
}

}  // namespace
