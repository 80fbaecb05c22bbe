// The update agent when its worker or its host dies or stalls: a killed worker is reported
// and replaced without hanging the agent, a killed host leaves no worker behind, a second
// agent of a live identity is refused, what killed jobs left is cleaned up, and a job's
// result reaches a host that was stopped while its event queue filled.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <boost/interprocess/ipc/message_queue.hpp>

#include "base/girder/md5_hasher.h"
#include "base/os/known_folder.h"
#include "base/os/process.h"
#include "base/os/queue_registry.h"
#include "pc-update/patchagent.h"
#include "pc-update/tests/agent_harness.h"
#include "pc-update/tests/worker_processes.h"
#include "platform/upkeep_wire/worker_message.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/stop_process.h"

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

// The number of threads of process |pid|, -1 when it cannot be read.
int ThreadCount(pid_t pid) {
  const std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nThreads:");
  return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 9);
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

TEST_F(WorkerLifecycleTest, DownloadResultReachesAHostStoppedWhileItsQueueWasFull) {
  namespace bip = boost::interprocess;
  // The download is answered only once the host is stopped and its event queue full.
  auto asked = std::make_shared<std::promise<void>>();
  std::future<void> download_asked = asked->get_future();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::string package(200000, 'u');
  Md5Hasher md5;
  md5.Update(package.data(), package.size());
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetHandler([asked, released, package](const testsupport::RecordedRequest&) {
    asked->set_value();
    released.wait_for(std::chrono::milliseconds(kWaitMs));
    testsupport::Reply reply;
    reply.body = package;
    return reply;
  });
  env_.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
  config_["download_url"] = Quote(server.Url("/package.zip"));
  config_["download_md5"] = Quote(md5.HexDigest());

  std::shared_ptr<plat::Process> host = StartHost("download");
  ASSERT_TRUE(host);
  // A host left stopped by a failed check is killed all the same, and the queues it cannot
  // remove once killed are swept as the next start would.
  std::shared_ptr<void> end_host(nullptr, [host](void*) {
    host->Kill();
    plat::RemoveQueuesOfDeadCreators();
  });
  ASSERT_EQ(download_asked.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
  std::vector<pid_t> workers = ProcessesRunning(WorkerProgram());
  ASSERT_EQ(workers.size(), 1u);
  const int threads_in_job = ThreadCount(workers[0]);
  ASSERT_GT(threads_in_job, 1);

  // Stopped (a swap storm, a debugger): the host reads nothing, and what the worker sends
  // meanwhile fills its queue, as heartbeats and progress do over a long enough stop.
  ASSERT_TRUE(testsupport::StopProcess(host->pid()));
  bip::message_queue events(bip::open_only, (identity_ + "_recv").c_str());
  WorkerMessage heartbeat = MakeWorkerMessage(static_cast<uint32_t>(host->pid()),
                                              static_cast<uint32_t>(workers[0]), kEventHeartbeat);
  while (events.try_send(&heartbeat, sizeof(heartbeat), 0)) {
  }
  release.set_value();

  // The job ends while the queue is still full: its thread is gone once it has sent (or
  // set aside) its result.
  const std::string kept = worker_path_ + "/package.zip";
  ASSERT_TRUE(PollUntil(
      [&] { return std::filesystem::exists(kept) && ThreadCount(workers[0]) < threads_in_job; },
      kWaitMs));
  EXPECT_EQ(events.get_num_msg(), events.get_max_msg());

  // Going on, the host drains its queue and is told the result.
  ASSERT_EQ(kill(host->pid(), SIGCONT), 0);
  const std::string log = dir_.Path("host_download.events");
  const std::string result = std::to_string(EVENT_DOWNLOAD_RESULT) + " {\"result\":\"SUCCESS\"";
  EXPECT_TRUE(PollUntil(
      [&] { return testsupport::ReadFile(log).find("\n" + result) != std::string::npos; }, kWaitMs))
      << testsupport::ReadFile(log);
  end_host.reset();
  EXPECT_TRUE(NoWorkerLeft(kWaitMs));
}

}  // namespace
