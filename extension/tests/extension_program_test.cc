// The extension program run as a process: what it does before it serves a channel.
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/process.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/use_report_record.h"
#include "ceflib/common/util/json_read.h"
#include "tests/support/bin_path.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/raw_channel_peer.h"
#include "tests/support/temp_dir.h"

namespace bip = boost::interprocess;

namespace {

using testsupport::BinPath;

// The machine id the fixture tree holds, and its derivation, the only form that may leave
// the machine.
const char kMachineId[] = "0123456789abcdef0123456789abcdef";
const char kMachineGuid[] = "00430301-bbc3-59a3-a98f-698690c2f7e7";

// Files under |root| whose name starts with |prefix| and ends with |suffix|.
std::vector<std::string> FindFiles(const std::string& root,
                                   const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(it->path().string());
  }
  return found;
}

class ExtensionProgramTest : public testing::Test {
 protected:
  ExtensionProgramTest() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    env_.Unset("CHROME_CRASHPAD_PIPE_NAME");
    program_.WriteFile("config.json", "{}");
  }
  // Runs the program and returns its exit status (-1: it did not end in time).
  int Run(const std::vector<std::string>& args) {
    int error = 0;
    auto process = plat::Process::Spawn(BinPath("extension"), args, &error);
    EXPECT_TRUE(process) << error;
    if (!process)
      return -1;
    if (!process->Wait(20000)) {
      process->Kill();
      return -1;
    }
    return process->status();
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

TEST_F(ExtensionProgramTest, EndsWithZeroWhenItCannotServe) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* pipe;  // null: the variable is not set
  } cases[] = {
      {"no options", {}, "/tmp/crash"},
      {"option outside the table", {"--ipcname=abc", "--foo=1"}, "/tmp/crash"},
      {"no crash handler pipe", {"--ipcname=abc"}, nullptr},
      {"queues that do not exist", {"--ipcname=tutorlynosuchqueue"}, "/tmp/crash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.pipe)
      env_.Set("CHROME_CRASHPAD_PIPE_NAME", c.pipe);
    else
      env_.Unset("CHROME_CRASHPAD_PIPE_NAME");
    EXPECT_EQ(Run(c.args), 0);
  }
  // It only reads the cloud settings cache; it never writes one.
  EXPECT_TRUE(FindFiles(home_.home(), "cloud_settings", ".json").empty());
}

TEST_F(ExtensionProgramTest, LogFileFollowsTypeAndSwitches) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* config;
    const char* cloud;  // null: no cache file
    const char* prefix;
    bool written;
  } cases[] = {
      {"default type", {"--ipcname=abc"}, "{}", nullptr, "extension_", true},
      {"own type", {"--type=x", "--ipcname=abc"}, "{}", nullptr, "x_", true},
      {"cloud switch off",
       {"--type=off", "--ipcname=abc"},
       "{}",
       "{\"data\":{\"settings\":{\"local_log_config\":{\"enable\":0}}}}",
       "off_",
       false},
      {"debug wins over the cloud",
       {"--type=dbg", "--ipcname=abc"},
       "{\"debug\":true}",
       "{\"data\":{\"settings\":{\"local_log_config\":{\"enable\":0}}}}",
       "dbg_",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    program_.WriteFile("config.json", c.config);
    for (const std::string& old : FindFiles(home_.home(), "cloud_settings", ".json"))
      std::filesystem::remove(old);
    if (c.cloud) {
      // The cache folder is the one the program's configuration names (none: the default).
      std::vector<std::string> logs = FindFiles(home_.home(), "extension_", ".log");
      ASSERT_FALSE(logs.empty()) << "run the default case first";
      std::filesystem::path cache =
          std::filesystem::path(logs.front()).parent_path().parent_path().parent_path();
      std::ofstream((cache / "cloud_settings.json").string()) << c.cloud;
    }
    EXPECT_EQ(Run(c.args), 0);
    EXPECT_EQ(!FindFiles(home_.home(), c.prefix, ".log").empty(), c.written);
  }
}

// Started with the browser's two identifiers and a serving channel, the program reports its
// usage into the browser's queue as "extension", with the extension-run flag set; its
// reports to the collector name the machine only by the derivation of its id.
TEST_F(ExtensionProgramTest, ReportsUsageAndSendsOnlyDerivedMachineIds) {
  testsupport::SysRoot sysroot;
  sysroot.WriteFile("/etc/machine-id", std::string(kMachineId) + "\n");
  testsupport::LoopbackHttpServer collector;
  ASSERT_TRUE(collector.Start());
  program_.WriteFile("config.json", "{\"vesper_host\":\"" + collector.BaseUrl() + "\"}");
  util::LoadConfig(true);
  std::filesystem::create_directories(
      std::filesystem::path(ConfigCloud::CachePath()).parent_path());
  std::ofstream(ConfigCloud::CachePath())
      << R"({"data":{"settings":{"use_report":{"enable":1,"sampling_interval":1}}}})";
  const std::string uuid = "extension-test-" + std::to_string(getpid());
  const std::string queue_name = comm::UseReportQueueName(getpid(), uuid);
  bip::message_queue::remove(queue_name.c_str());
  bip::message_queue queue(bip::create_only, queue_name.c_str(), comm::kUseReportMaxMessages,
                           sizeof(comm::UseReportRecord));
  home_.dir().MakeDir("crash");
  env_.Set("CHROME_CRASHPAD_PIPE_NAME", home_.dir().Path("crash"));

  auto peer = testsupport::RawChannelPeer::Create();
  int error = 0;
  auto extension = plat::Process::Spawn(BinPath("extension"),
                                        {"--ipcname=" + peer->name(), "--ipcuuid=" + uuid,
                                         "--mainprocessid=" + std::to_string(getpid()),
                                         "--parentprocessid=" + std::to_string(getpid())},
                                        &error);
  ASSERT_TRUE(extension) << error;
  ASSERT_EQ(peer->ReadServerFrame(8000), std::string("ack", 4));

  comm::UseReportRecord record;
  bip::message_queue::size_type size = 0;
  unsigned int priority = 0;
  bool received = queue.timed_receive(
      &record, sizeof(record), size, priority,
      boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(8));
  peer->WriteClientFrame(std::string("end", 4));
  EXPECT_TRUE(extension->Wait(8000));
  bip::message_queue::remove(queue_name.c_str());
  ASSERT_TRUE(received);
  EXPECT_EQ(record.sender_pid, static_cast<uint32_t>(extension->pid()));
  EXPECT_EQ(record.destination_pid, static_cast<uint32_t>(getpid()));
  Json::Value root;
  ASSERT_TRUE(util::ParseJsonObject(record.payload, &root));
  EXPECT_EQ(root["process_type"].asString(), "extension");
  EXPECT_EQ(root["processid"].asInt(), extension->pid());
  EXPECT_TRUE(root["is_extension_run"].asBool());
  EXPECT_FALSE(root["enable_sticker"].asBool());

  // The page view and the custom events: the derived id, never the raw one.
  std::vector<testsupport::RecordedRequest> requests = collector.Requests();
  ASSERT_FALSE(requests.empty());
  bool page_view = false;
  for (const testsupport::RecordedRequest& request : requests) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.target.find(kMachineId), std::string::npos);
    EXPECT_NE(request.target.find(std::string("vesper_web_id=") + kMachineGuid), std::string::npos);
    page_view |= request.query.find("ev_type=pageview") != std::string::npos;
  }
  EXPECT_TRUE(page_view);
}

}  // namespace
