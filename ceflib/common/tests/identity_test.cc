/*
 * Checks how the program derives its machine, device, disk and process identifiers, along with the
 * user agent and proxy detection. The system files come from a fixture root, so results do not
 * depend on the real machine. Answers are cached for the whole process, so a test that changes a
 * source must reset the caches to see the change, and some tests skip the reset to prove that a
 * value stays fixed.
 */
#include "ceflib/common/util/identity.h"

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "tests/support/temp_dir.h"

namespace {

const char kGuidFormat[] = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

// A fixture machine (system root), a temporary HOME and program folder, fresh caches.
class IdentityTest : public ::testing::Test {
 protected:
  IdentityTest() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    Configure("{}");
  }
  // The caches outlive the fixture, so they are emptied here to keep this machine's values out of
  // the next test.
  ~IdentityTest() override { util::ResetIdentityCachesForTesting(); }
  // The order matters: the file is written first, then loaded, and the caches are dropped last so
  // that the next question is answered from the new settings.
  void Configure(const std::string& config) {
    program_.WriteFile("config.json", config);
    util::LoadConfig(true);
    util::ResetDeviceConfigForTesting();
    util::ResetIdentityCachesForTesting();
  }
  void AddUpInterface() {
    root_.WriteFile("/sys/class/net/eth0/ifindex", "2\n");
    root_.WriteFile("/sys/class/net/eth0/operstate", "up\n");
    root_.WriteFile("/sys/class/net/eth0/address", "52:54:00:12:34:56\n");
  }

  testsupport::TempHome home_;
  testsupport::SysRoot root_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

// Sources are added from weakest to strongest while the earlier ones stay in place, so each step
// shows which one wins: MAC address, then machine id, then configured device id.
TEST_F(IdentityTest, MachineIdSources) {
  AddUpInterface();
  // No machine id file: the MAC address derivation.
  std::string mac = util::GetMachineId();
  EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}-){5}[0-9a-f]{2}"))) << mac;
  // A machine id: its GUID derivation, which is what reports carry.
  root_.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  // The machine id file appeared after the first answer, so the caches must be emptied for it to
  // count.
  util::ResetIdentityCachesForTesting();
  EXPECT_EQ(util::GetMachineId(), "00430301-bbc3-59a3-a98f-698690c2f7e7");
  EXPECT_EQ(util::GetMachineGuid(), "00430301-bbc3-59a3-a98f-698690c2f7e7");
  // A configured device id wins.
  Configure(R"({"deviceid":"configured-42"})");
  EXPECT_EQ(util::GetMachineId(), "configured-42");
}

// Digits stay, any other character becomes the last digit of its ASCII code, and at most the last
// ten are kept. "AB-af" has the codes 65, 66, 45, 97 and 102, which gives 56572. The GUID ends in
// "8690c2f7e7", where c (99) gives 9, f (102) gives 2 and e (101) gives 1, so the result is
// 8690922717.
TEST_F(IdentityTest, NumericDeviceId) {
  struct Case {
    const char* device_id;
    const char* expected;
  } cases[] = {
      {"1234567", "1234567"},
      {"00430301-bbc3-59a3-a98f-698690c2f7e7", "8690922717"},
      {"AB-af", "56572"},
      {"12345678901234", "5678901234"},
  };
  for (const Case& c : cases) {
    Configure(std::string(R"({"deviceid":")") + c.device_id + "\"}");
    EXPECT_EQ(util::GetNumericDeviceId(), c.expected) << c.device_id;
  }
  // No device id, no machine id, no interface that is up: "unknown" folds to 7 digits.
  Configure("{}");
  EXPECT_EQ(util::GetMachineId(), "unknown");
  EXPECT_EQ(util::GetNumericDeviceId(), "7070190");
}

TEST_F(IdentityTest, MacUnknownIsNotRetried) {
  EXPECT_EQ(util::GetMacAddress(), "unknown");
  // The interface comes up after the first answer. The failed lookup is cached like a real
  // address, so it is not seen.
  AddUpInterface();
  EXPECT_EQ(util::GetMacAddress(), "unknown");
}

TEST_F(IdentityTest, ReportDeviceIdIsFixedOnceSet) {
  root_.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(util::GetReportDeviceId(), "00430301-bbc3-59a3-a98f-698690c2f7e7");
  // A different device id is stored after the first answer, and the id used for reports must not
  // change within the run.
  EXPECT_TRUE(
      util::WriteFile(util::GetCacheDirA() + "/device_config.json", R"({"device_id":7001})"));
  EXPECT_EQ(util::GetReportDeviceId(), "00430301-bbc3-59a3-a98f-698690c2f7e7");
}

TEST_F(IdentityTest, GuidStrings) {
  // The third group is matched in lower case while the others are upper case, so comparisons of
  // these strings must allow for the mix.
  std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string guid = util::CreateGuidString();
    EXPECT_TRUE(std::regex_match(guid, format)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 50u);
  // Sized before the threads start, so each thread writes to its own element and nothing is
  // reallocated under them. The eight threads may race to create the GUID, yet must all receive
  // the same one.
  std::vector<std::string> process_guids(8);
  std::vector<std::thread> threads;
  for (auto& g : process_guids)
    threads.emplace_back([&g] { g = util::GetProcessGuid(); });
  for (auto& t : threads)
    t.join();
  for (const auto& g : process_guids)
    EXPECT_EQ(g, process_guids[0]);
  EXPECT_TRUE(std::regex_match(process_guids[0], format));
}

TEST_F(IdentityTest, ProcessGuidDiffersBetweenProcesses) {
  // In the "fast" style the child would be a plain fork that inherits the GUID already made, and
  // the two could not differ.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child is a fresh run of this program that inherits the parent's GUID through the
  // environment and compares it with its own.
  if (!std::getenv("IDENTITY_TEST_PARENT_GUID"))
    setenv("IDENTITY_TEST_PARENT_GUID", util::GetProcessGuid().c_str(), 1);
  // The child runs this body again from the top. The check above keeps the inherited value, so
  // here the child reads its parent's GUID and not its own.
  std::string parent = std::getenv("IDENTITY_TEST_PARENT_GUID");
  // The child makes the fixture's folders again and leaves them behind through exit().
  testsupport::TempDirAsTmp child_tmp;
  EXPECT_EXIT(
      {
        fprintf(stderr, "child:%s\n", util::GetProcessGuid().c_str());
        std::exit(util::GetProcessGuid() == parent ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "child:[0-9A-F]{8}-");
}

TEST_F(IdentityTest, DiskSerialIsReadOncePerProcess) {
  root_.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  root_.WriteFile("/sys/block/vda/serial", "VIRTIO-0001\n");
  std::string serial = util::GetDiskSerial();
  EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9a-f]{20}"))) << serial;
  // The caches are deliberately not reset, so the second serial number must go unnoticed.
  root_.WriteFile("/sys/block/vda/serial", "VIRTIO-0002\n");
  EXPECT_EQ(util::ReadDiskSerial(), serial);
}

TEST_F(IdentityTest, SystemFacts) {
  EXPECT_TRUE(std::regex_match(util::GetOSVersion(), std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_EQ(util::GetSystemVersion(), util::GetOSVersion());
  EXPECT_EQ(util::GetOSName(), "Windows");
  std::string agent = util::GetUserAgent();
  // With an empty configuration both product name and version are blank, which leaves the bare " /
  // " at the end.
  EXPECT_EQ(agent, "Mozilla/5.0 (Windows NT " + util::GetOSVersion() +
                       "; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/78.0.3904.108 "
                       "Safari/537.36 Cef/3904 / ");
  Configure(R"({"user_agent":"Tutorly","version":"3.2.1"})");
  agent = util::GetUserAgent();
  // The expected tail, with its closing space, is 23 characters long.
  EXPECT_EQ(agent.substr(agent.size() - 23), "Cef/3904 Tutorly/3.2.1 ");
  EXPECT_EQ(util::ReadRegistryString("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemManufacturer"),
            "")
      << "no DMI";
}

TEST_F(IdentityTest, SystemProxy) {
  struct Case {
    const char* name;
    const char* value;
    bool expected;
  } cases[] = {
      {"", "", false},
      {"https_proxy", "http://proxy:3128", true},
      {"ALL_PROXY", "socks5://proxy:1080", true},
      {"HTTP_PROXY", "", false},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so one row's variables do not carry over into the next.
    testsupport::ScopedEnv env;
    // The machine running the test may have a proxy set in either spelling, so all six names are
    // cleared first. A variable that is set but empty counts as no proxy.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      env.Unset(name);
    if (*c.name)
      env.Set(c.name, c.value);
    EXPECT_EQ(util::HasSystemProxy(), c.expected) << c.name;
  }
}

}  // namespace
