// The update agent when its worker or its host dies: a killed worker is reported and
// replaced without hanging the agent, a killed host leaves no worker behind, a second
// agent of a live identity is refused, and what killed jobs left is cleaned up.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "pc-update/patchagent.h"
#include "pc-update/tests/agent_harness.h"
#include "pc-update/tests/worker_processes.h"
#include "platform/os/known_folder.h"
#include "platform/os/process.h"
#include "platform/os/queue_registry.h"

namespace {

constexpr int kPromptMs = 5000;
constexpr char kWorkerEndedText[] = "update worker ended unexpectedly";

// Runs the call and answers how long it took, in milliseconds.
int64_t Timed(const std::function<void()>& call) {
  auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

std::string TestProgram(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + name;
}

class WorkerLifecycleTest : public AgentTest {
 public:
  std::string WorkerProgram() const { return worker_path_ + "/patchrunner"; }
  bool NoWorkerLeft(int timeout_ms) const {
    return PollUntil([&] { return ProcessesRunning(WorkerProgram()).empty(); }, timeout_ms);
  }
  // Starts the test host in `mode` and waits for its marker.
  std::shared_ptr<plat::Process> StartHost(const std::string& mode) {
    const std::string config = dir_.WriteFile("host_config.json", ConfigText());
    const std::string marker = dir_.Path("host_" + mode);
    int error = 0;
    auto host = plat::Process::Spawn(TestProgram("patchagent_test_host"),
                                     {config, marker, WorkerProgram(), mode}, &error);
    EXPECT_TRUE(host) << error;
    EXPECT_TRUE(PollUntil([&] { return !testsupport::ReadFile(marker).empty(); }, kWaitMs));
    return host;
  }
};

TEST_F(WorkerLifecycleTest, KilledIdleWorkerIsReportedAndReplacedWithoutHanging) {
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  std::vector<pid_t> first = ProcessesRunning(WorkerProgram());
  ASSERT_EQ(first.size(), 1u);
  kill(first[0], SIGKILL);

  // The dying worker is reported through the update-error code with a fixed text.
  ASSERT_TRUE(events_.WaitUntil(
      [](const std::vector<AgentEvent>& events) {
        for (const AgentEvent& e : events) {
          if (e.code == EVENT_UPDATE_ERROR)
            return true;
        }
        return false;
      },
      kPromptMs));
  EXPECT_EQ(events_.WithCode(EVENT_UPDATE_ERROR).front().text, kWorkerEndedText);
  EXPECT_FALSE(IsWorking());
  events_.Clear();

  int result = -1;
  EXPECT_LT(Timed([&] { result = ExcuteWork(10, nullptr); }), kPromptMs);
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  EXPECT_LT(Timed([&] { result = ExcuteWork(12, "after restart"); }), kPromptMs);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(PollUntil(
      [&] {
        for (const LoggedCommand& c : Commands()) {
          if (c.code == 4 && c.text == "after restart")
            return true;
        }
        return false;
      },
      kWaitMs));
  EXPECT_LT(Timed([] { ReleaseSdk(); }), kPromptMs);
}

TEST_F(WorkerLifecycleTest, WorkerThatLeavesInOrderIsNotReportedAsAFailure) {
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  ASSERT_EQ(ExcuteWork(9, nullptr), 0);
  ASSERT_TRUE(WaitNotWorking(kWaitMs));
  ASSERT_TRUE(NoWorkerLeft(kWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several idle checks
  EXPECT_TRUE(events_.WithCode(EVENT_UPDATE_ERROR).empty());
}

TEST_F(WorkerLifecycleTest, KilledHostAfterAWorkerRestartLeavesNoWorker) {
  std::shared_ptr<plat::Process> host = StartHost("restart");
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->IsRunning());
  ASSERT_TRUE(PollUntil([&] { return !ProcessesRunning(WorkerProgram()).empty(); }, kWaitMs));
  host->Kill();
  EXPECT_TRUE(NoWorkerLeft(kPromptMs));
  // A killed host cannot remove its queues; its records let the next start's sweep do it.
  struct stat st;
  EXPECT_EQ(stat(("/dev/shm/" + identity_ + "_send").c_str(), &st), 0);
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 2);
  EXPECT_NE(stat(("/dev/shm/" + identity_ + "_send").c_str(), &st), 0);
  EXPECT_NE(stat(("/dev/shm/" + identity_ + "_recv").c_str(), &st), 0);
}

TEST_F(WorkerLifecycleTest, SecondAgentOfALiveIdentityIsRefused) {
  std::shared_ptr<plat::Process> host = StartHost("hold");
  ASSERT_TRUE(host);
  // The first agent's queues are recorded as its own.
  const std::string records = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues/";
  struct stat st;
  EXPECT_EQ(stat((records + identity_ + "_send").c_str(), &st), 0);
  EXPECT_EQ(stat((records + identity_ + "_recv").c_str(), &st), 0);

  EXPECT_EQ(Init(), -4);
  EXPECT_EQ(events_.Events(),
            (std::vector<AgentEvent>{{EVENT_SDK_LOG, "message queue create failed"}}));
  // The first agent's queues are untouched.
  EXPECT_EQ(stat(("/dev/shm/" + identity_ + "_send").c_str(), &st), 0);
  ReleaseSdk();

  // Once that agent is gone its identity is free again.
  host->Kill();
  ASSERT_TRUE(NoWorkerLeft(kWaitMs));
  events_.Clear();
  EXPECT_EQ(Init(), 0);
}

TEST_F(WorkerLifecycleTest, LeftoversOfKilledJobsAreRemovedWhenTheWorkerStarts) {
  std::filesystem::create_directories(worker_path_);
  chmod(worker_path_.c_str(), 0700);
  const std::string part = dir_.WriteFile("cache/PatchRunner/package.zip.part", "half a download");
  const std::string staging = dir_.Path("install/main/.unpacking");
  dir_.WriteFile("install/main/.unpacking/sub/file", "half an install");
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST_F(WorkerLifecycleTest, ConfigValueHoldingNulIsRefused) {
  config_["app_name"] = "\"Tutorly\\u0000Vararor\"";
  EXPECT_EQ(Init(), -1);
}

}  // namespace
