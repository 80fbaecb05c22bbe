// The real pagehost under pcb_host with the usage report switched on (interval 1, raised to
// 2 s): the renderer's records arrive in the browser's queue, named by the two switches
// pcb_host gives its children, every 2 s, each naming that pagehost process.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/process_list.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/use_report_record.h"
#include "ceflib/common/util/json_read.h"
#include "tests/support/bin_path.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace bip = boost::interprocess;

namespace {

using Clock = std::chrono::steady_clock;

std::string TestDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  return s.substr(0, s.rfind('/'));
}

struct Received {
  Clock::time_point at;
  comm::UseReportRecord record;
  std::string exe;  // program of the sender, read when the record came
  pid_t parent = 0;
};

TEST(PagehostIpcQtTest, RendererReportsItsUsageEveryTwoSeconds) {
  testsupport::TempDir home, program, out;
  testsupport::ScopedEnv env;
  // The folders pcb_host gives pagehost, so the settings cache lands where it reads it.
  env.Set("HOME", home.path());
  env.Set("XDG_DATA_HOME", home.Path(".local/share"));
  env.Set("XDG_STATE_HOME", home.Path(".local/state"));
  env.Set("XDG_CONFIG_HOME", home.Path(".config"));
  env.Set("XDG_CACHE_HOME", home.Path(".cache"));
  env.Set("PLAT_PROGRAM_DIR", program.path());
  // pcb_host's own temporary folders, which it cannot remove when it is ended below.
  testsupport::TempDirAsTmp host_tmp;
  program.WriteFile("config.json", "{}");
  util::LoadConfig(true);
  std::filesystem::create_directories(
      std::filesystem::path(ConfigCloud::CachePath()).parent_path());
  std::ofstream(ConfigCloud::CachePath())
      << R"({"data":{"settings":{"use_report":{"enable":1,"sampling_interval":1}}}})";

  std::vector<std::string> args = {TestDir() + "/pcb_host",
                                   "--pagehost=" + testsupport::BinPath("pagehost"),
                                   "--pages=" + std::string(TUTORLY_PAGES_DIR),
                                   "--page=use_report.html",
                                   "--timeout-s=120",
                                   "--record=" + out.Path("record.jsonl"),
                                   "--home=" + home.path(),
                                   "--program-dir=" + program.path()};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t host = 0;
  ASSERT_EQ(posix_spawn(&host, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  // The browser's queue, as the browser makes it for its children.
  const std::string name = comm::UseReportQueueName(host, "pcb-host-" + std::to_string(host));
  bip::message_queue::remove(name.c_str());
  std::vector<Received> received;
  {
    bip::message_queue queue(bip::create_only, name.c_str(), comm::kUseReportMaxMessages,
                             sizeof(comm::UseReportRecord), bip::permissions(0600));
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (received.size() < 3 && Clock::now() < until) {
      Received r;
      bip::message_queue::size_type size = 0;
      unsigned int priority = 0;
      if (!queue.timed_receive(
              &r.record, sizeof(r.record), size, priority,
              boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(1)))
        continue;
      r.at = Clock::now();
      std::error_code ec;
      r.exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(r.record.sender_pid) + "/exe", ec)
              .filename()
              .string();
      r.parent = plat::ParentProcess(static_cast<pid_t>(r.record.sender_pid));
      received.push_back(r);
    }
  }
  bip::message_queue::remove(name.c_str());
  // The page stays up until the host is ended here, so a slow start costs no record.
  int status = 0;
  const pid_t ended_early = waitpid(host, &status, WNOHANG);
  if (ended_early == 0) {
    kill(host, SIGTERM);
    ASSERT_EQ(waitpid(host, &status, 0), host);
  }
  EXPECT_EQ(ended_early, 0) << "the host ended by itself, status " << status << ": "
                            << testsupport::ReadFile(out.Path("record.jsonl"));

  ASSERT_EQ(received.size(), 3u) << testsupport::ReadFile(out.Path("record.jsonl"));
  for (size_t i = 0; i < received.size(); ++i) {
    const comm::UseReportRecord& record = received[i].record;
    Json::Value root;
    ASSERT_TRUE(util::ParseJsonObject(record.payload, &root));
    EXPECT_EQ(root["process_type"].asString(), "renderer");
    EXPECT_EQ(root["processid"].asUInt(), record.sender_pid);
    EXPECT_EQ(record.sender_pid, received[0].record.sender_pid);
    EXPECT_EQ(record.destination_pid, static_cast<uint32_t>(host));
    EXPECT_EQ(received[i].exe, "pagehost");
    EXPECT_EQ(received[i].parent, host);
  }
  // Two steps of 2 s (the interval asked, 1 s, is raised to 2 s), less what a late first
  // receive can take off.
  EXPECT_GE(received[2].at - received[0].at, std::chrono::milliseconds(3000));
}

}  // namespace
