// The live class with its engine in the extension program, end to end: pcb_host (Xvfb) runs
// the real pagehost on tests/e2e/pages/rtc/separate_class.html with the separate process
// enabled in the cloud settings of its temporary HOME; the page's bridge starts the real
// extension program on pagehost's own channel, beside a vela-peer teacher. The test kills the
// extension three times: twice the page hears of the crash and joins again on the restarted
// program, the third time the separate process is given up and the page joins in process.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pagehost/tests/pcb_page_test.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/bin_path.h"
#include "tests/support/poll.h"

namespace {

class VelaSeparateQtTest : public PcbPageTest {
 protected:
  VelaSeparateQtTest() {
    // The extension program comes from the build; the program folder is this test's.
    const std::string extension = program_.Path("extension");
    EXPECT_EQ(symlink(testsupport::BinPath("extension").c_str(), extension.c_str()), 0);
    program_.WriteFile("config.json", R"({"debug": true, "cache": "lessons"})");
    const std::string cache = home_.path() + "/.local/share/lessons";
    for (const std::string& folder :
         {home_.path() + "/.local", home_.path() + "/.local/share", cache})
      mkdir(folder.c_str(), 0700);
    std::ofstream(cache + "/cloud_settings.json")
        << R"({"message":"success","data":{"settings":{"separation_process":{"enable":1}}}})";
    engine_env_.env().Set("CHROME_CRASHPAD_PIPE_NAME", crash_.path());
    engine_env_.env().Set("VELA_LB_DEVICES",
                          program_.WriteFile("devices.json", R"({"speakers": [], "microphones": [],
            "cameras": [{"name": "C1", "id": "c1"}, {"name": "C2", "id": "c2"}]})"));
  }
  bool WaitTitle(const std::string& title, int timeout_ms) {
    return testsupport::PollUntil(
        [&] { return Record().find("\"title\":\"" + title) != std::string::npos; }, timeout_ms);
  }
  // The extension programs started from this test's program folder.
  std::vector<pid_t> Extensions() const {
    std::vector<pid_t> pids;
    const std::string mine = program_.Path("extension");
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
      const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
      if (pid <= 0)
        continue;
      std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline");
      std::string argv0;
      std::getline(in, argv0, '\0');
      if (argv0 == mine)
        pids.push_back(pid);
    }
    if (proc)
      closedir(proc);
    return pids;
  }
  // Kills this test's extension program; false when none was running.
  bool KillExtension() {
    std::vector<pid_t> pids;
    if (!testsupport::PollUntil(
            [&] {
              pids = Extensions();
              return !pids.empty();
            },
            20000))
      return false;
    for (pid_t pid : pids)
      kill(pid, SIGKILL);
    return true;
  }

  velatest::EngineEnv engine_env_;
  testsupport::TempDir crash_;
};

TEST_F(VelaSeparateQtTest, ClassInTheExtensionSurvivesLossesThenRunsInProcess) {
  VELA_SKIP_WITHOUT_SHM(1);
  // The teacher stays for the whole test (it is killed at the end), however long a busy
  // machine takes over the page's four joins.
  velatest::Peer teacher(
      {"--channel", "cls", "--uid", "teacher", "--env", "2", "--script", "join;wait 600"});
  ASSERT_TRUE(teacher.started());
  ASSERT_TRUE(teacher.WaitOutput("step join -> 0", 20000)) << teacher.Output();
  const pid_t host = StartPage("rtc/separate_class.html", {"--timeout-s=150"});
  ASSERT_GT(host, 0);

  // Joined through the extension: two cameras, the engine's version, the camera off.
  ASSERT_TRUE(WaitTitle("JOINED cameras=2 version=", 90000)) << Record();
  EXPECT_EQ(Record().find("JOINED cameras=2 version=\""), std::string::npos) << "empty version";
  EXPECT_EQ(Extensions().size(), 1u);
  EXPECT_TRUE(teacher.WaitOutput("OnUserJoined uid=student", 20000)) << teacher.Output();
  EXPECT_TRUE(teacher.WaitOutput("OnUserEnableLocalVideo uid=student enabled=0", 20000))
      << teacher.Output();

  // Two losses: the page hears of each and joins again on the restarted program.
  for (int crash = 1; crash <= 2; ++crash) {
    ASSERT_TRUE(KillExtension()) << crash;
    ASSERT_TRUE(WaitTitle("CRASHED " + std::to_string(crash), 30000)) << Record();
    ASSERT_TRUE(WaitTitle("REJOINED " + std::to_string(crash), 60000)) << Record();
  }
  // The third: given up; the class runs inside pagehost.
  ASSERT_TRUE(KillExtension());
  ASSERT_TRUE(WaitTitle("DISABLED", 30000)) << Record();
  ASSERT_TRUE(WaitTitle("LOCAL", 60000)) << Record();
  EXPECT_TRUE(Extensions().empty());

  kill(host, SIGTERM);
  int status = 0;
  waitpid(host, &status, 0);
  teacher.Kill();
}

}  // namespace
