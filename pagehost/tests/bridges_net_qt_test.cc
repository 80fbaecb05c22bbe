// The Net and Time objects in the real pagehost under real pages, through pcb_host
// (tests/support), on a private X server (pcb_host places the browser in a native window, so
// Qt's offscreen platform cannot carry it). The scenarios change routes and answer time requests on
// 127.0.0.1:123, so the program runs them inside fresh network and mount namespaces: a veth
// pair stands in for a wired adapter, a fixture resolv.conf is mounted over the machine's,
// and the SNTP responder and the speed-test server live on the namespace's loopback.
// The pages are in tests/e2e/pages/bridges_net.
#include <time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pagehost/net/tests/sntp_responder.h"
#include "pagehost/tests/pcb_page_test.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/net_namespace.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t kHourMs = 3600 * 1000;

int64_t BootTimeMs() {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs a shell command; fails the test when it does not succeed.
void RunShell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The text of the first title of |record| that starts with |prefix|, without the prefix.
std::string TitleAfter(const std::string& record, const std::string& prefix) {
  const std::string key = "\"title\":\"" + prefix;
  const size_t at = record.find(key);
  if (at == std::string::npos)
    return std::string();
  const std::string rest = record.substr(at + key.size());
  return rest.substr(0, rest.find('"'));
}

// The scenarios; run only inside the namespaces (started by the test at the end).
class BridgesNetNamespace : public PcbPageTest {
 protected:
  static void SetUpTestSuite() {
    RunShell("mount -t sysfs sysfs /sys");
    RunShell("ip link set lo up");
    RunShell("ip link add v0 type veth peer name v1");
    RunShell("ip addr add 10.9.0.1/24 dev v0");
    RunShell("ip link set v0 up && ip link set v1 up");
    fixture_ = new testsupport::TempDir();
    const std::string resolv =
        fixture_->WriteFile("resolv.conf", "nameserver 10.9.0.53\nnameserver 10.9.0.54\n");
    RunShell("mount --bind " + testsupport::ShellWord(resolv) + " /etc/resolv.conf");
  }
  // The mount goes with this program's mount namespace; the fixture file goes here.
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }

  BridgesNetNamespace() {
    download_ = home_.Path(".local/share/NetCache/download/");
    std::filesystem::create_directories(download_);
  }
  ~BridgesNetNamespace() override {
    if (runner_.joinable())
      runner_.join();
  }

  void Configure(const std::string& members) {
    program_.WriteFile("config.json", "{\"cache\":\"NetCache\"" + members + "}");
  }
  // Shows |page| on a thread of its own, so that the test can act while it is shown.
  void Start(const std::string& page) {
    runner_ = std::thread([this, page] { exit_code_ = RunPage("bridges_net/" + page); });
  }
  int Finish() {
    runner_.join();
    return exit_code_;
  }
  bool WaitForTitle(const std::string& prefix) {
    return testsupport::PollUntil(
        [&] { return Record().find("\"title\":\"" + prefix) != std::string::npos; }, 60000);
  }

  std::string download_;
  std::thread runner_;
  int exit_code_ = -1;
  static inline testsupport::TempDir* fixture_ = nullptr;
};

TEST_F(BridgesNetNamespace, DISABLED_ListenersHearRouteChangesAndInfoIsEthernet) {
  Configure("");
  Start("net_state.html");
  ASSERT_TRUE(WaitForTitle("LISTENING")) << Record();
  RunShell("ip route add default via 10.9.0.2 dev v0");
  ASSERT_TRUE(WaitForTitle("ROUTED")) << Record();
  RunShell("ip route del default");
  ASSERT_EQ(Finish(), 0) << Record();
  EXPECT_EQ(TitleAfter(Record(), "ROUTED INFO "),
            "Ethernet 10.9.0.1 255.255.255.0 10.9.0.2 DNS 10.9.0.53,10.9.0.54");
}

TEST_F(BridgesNetNamespace, DISABLED_EveryWaitingCallerGetsTheServersTime) {
  // The server's clock runs an hour ahead and it answers once the page says that all its
  // calls are made, so every one of them is made while the synchronisation waits.
  SntpResponder responder(SntpResponder::Behaviour::kHold, kHourMs, 0, 123);
  ASSERT_TRUE(responder.ok()) << "127.0.0.1:123 is taken in the namespace";
  Configure("");
  const int64_t boot_before = BootTimeMs();
  Start("ntp.html");
  EXPECT_TRUE(WaitForTitle("WAITING")) << Record();
  responder.Release();
  const int code = Finish();
  const int64_t boot_after = BootTimeMs();
  ASSERT_EQ(code, 0) << Record();
  const std::vector<long long> figures = TitleNumbers(Record(), "NTP ");
  ASSERT_EQ(figures.size(), 5u) << Record();
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(figures[i], kHourMs, 1000) << "answer " << i << ": " << Record();
  EXPECT_GE(figures[4], boot_before);
  EXPECT_LE(figures[4], boot_after);
  // One synchronisation: the page's waiting calls did not ask again.
  EXPECT_EQ(responder.requests(), 1);
}

TEST_F(BridgesNetNamespace, DISABLED_SpeedTestEndsDone) {
  testsupport::LoopbackHttpServer server;
  testsupport::Reply file;
  file.generated_size = 32u << 20;
  server.SetReply("/speed/big.bin", file);
  ASSERT_TRUE(server.Start());
  Configure(",\"speed_test_url\":\"" + server.Url("/speed/big.bin") +
            "\",\"tls_insecure_host\":\"127.0.0.1\"");
  Start("speed.html");
  ASSERT_EQ(Finish(), 0) << Record();
  const std::vector<long long> figures = TitleNumbers(Record(), "SPEED ");
  ASSERT_EQ(figures.size(), 4u) << Record();
  EXPECT_GE(figures[0], 2) << "a completion report and the final one: " << Record();
  EXPECT_GT(figures[1], 0) << Record();  // max
  EXPECT_GE(figures[2], 0) << Record();  // min
  EXPECT_LE(figures[2], figures[1]) << Record();
  EXPECT_GT(figures[3], 0) << Record();  // average
  EXPECT_EQ(std::filesystem::file_size(download_ + "net_speed_test/big.bin"), 32u << 20);
}

// Starts this program again inside the namespaces for the scenarios above.
TEST(BridgesNetQt, ScenariosInNetworkNamespace) {
  const std::string unavailable = testsupport::NetNamespaceUnavailable();
  if (!unavailable.empty())
    GTEST_SKIP() << unavailable;
  std::string output;
  const int status = testsupport::RunSelfInNetNamespace("BridgesNetNamespace.DISABLED_*", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

}  // namespace
