#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/crash/crash_client.h"
#include "app/crash/crash_server.h"
#include "app/crash/crash_upload.h"
#include "base/common/utf8.h"
#include "base/os/known_folder.h"
#include "base/os/process.h"
#include "ceflib/common/browser/page_core_api.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Bin(const std::string& name) {
  return std::string(getenv("TUTORLY_BIN_DIR")) + "/" + name;
}

std::string HostValue(bool (*getter)(char*, int)) {
  char buffer[260] = {};
  getter(buffer, sizeof(buffer) - 1);
  return buffer;
}

std::string Field(const std::string& body, const std::string& name) {
  const std::string head = "name=\"" + name + "\"\r\n\r\n";
  const size_t at = body.find(head);
  if (at == std::string::npos)
    return "(absent)";
  const size_t start = at + head.size();
  return body.substr(start, body.find("\r\n", start) - start);
}

std::vector<std::string> Dumps(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0)
        out.push_back(name);
    }
    closedir(dir);
  }
  return out;
}

// Starts a probe with |args|, waits for its "ready", tells it to go and answers its wait
// status; -1 when it never became ready.
int RunProbeUntilItFaults(const std::string& program, const std::vector<std::string>& args) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0)
    return -1;
  // Built before the fork: the forked copy only makes async-signal-safe calls.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  char ready[16] = {};
  const bool started = read(from_child[0], ready, sizeof(ready) - 1) > 0 &&
                       std::string(ready) == "ready\n" && write(to_child[1], "go\n", 3) == 3;
  if (!started)
    kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(to_child[1]);
  close(from_child[0]);
  return started ? status : -1;
}

// A temporary HOME and program folder whose crash_reporter.cfg points at a loopback
// collector (plain http is accepted for 127.0.0.1, the configured test host).
class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collector_.Start());
    home_.dir().WriteFile("prog/config.json",
                          "{\"version\":\"9.8.7\",\"cache\":\"TestCache\","
                          "\"tls_insecure_host\":\"127.0.0.1\"}");
    home_.dir().WriteFile("prog/crash_reporter.cfg",
                          "[Config]\r\nServerURL=" + collector_.BaseUrl() + "\r\n");
    env_.Set("PLAT_PROGRAM_DIR", home_.dir().Path("prog"));
    env_.Set("QT_QPA_PLATFORM", "offscreen");
    crash_folder_ = home_.data_home() + "/TestCache/crash";
  }

  std::shared_ptr<plat::Process> StartHandler(pid_t watched) {
    char handle[32];
    std::snprintf(handle, sizeof(handle), "--handle=0x%x", static_cast<unsigned>(watched));
    int error = 0;
    auto handler = plat::Process::Spawn(Bin("crash_handler_host"),
                                        {"--type=crashpad-handler", handle}, &error);
    const std::string socket = SocketPath();
    EXPECT_TRUE(testsupport::PollUntil([&] { return access(socket.c_str(), F_OK) == 0; }, 20000));
    return handler;
  }

  std::string SocketPath() const {
    return home_.runtime_dir() +
           "/Tutorly_Vararor/crash/BreakpadCrashServices_APPCrashpadServer.sock";
  }

  testsupport::LoopbackHttpServer collector_;
  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::string crash_folder_;
};

TEST_F(CrashHandlerTest, AFaultingChildIsDumpedAndReported) {
  auto handler = StartHandler(getpid());
  ASSERT_TRUE(handler);
  // The client registers as the program's processes do and then faults.
  const int status = RunProbeUntilItFaults(
      Bin("crashkit_probe"),
      {"server", "renderer", "\\\\.\\pipe\\BreakpadCrashServices\\APPCrashpadServer"});
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);

  ASSERT_TRUE(collector_.WaitForRequests(1, 60000));
  const auto request = collector_.Requests()[0];
  EXPECT_EQ(request.path, "/submit");
  const std::vector<std::string> dumps = Dumps(crash_folder_);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(Field(request.body, "uuid") + ".dmp", dumps[0]);
  EXPECT_EQ(Field(request.body, "ptype"), "renderer");
  EXPECT_EQ(Field(request.body, "platform"), "win32");
  EXPECT_EQ(Field(request.body, "version"), HostValue(&PageCore_GetAppVersion));
  EXPECT_EQ(Field(request.body, "product"), HostValue(&PageCore_GetAppNameID));
  EXPECT_EQ(Field(request.body, "machineId"), HostValue(&PageCore_GetMachineID));
  EXPECT_NE(request.body.find("name=\"upload_file_minidump\"; filename=\"" + dumps[0] + "\""),
            std::string::npos);
  struct stat folder {};
  ASSERT_EQ(stat(crash_folder_.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  struct stat dump {};
  ASSERT_EQ(stat((crash_folder_ + "/" + dumps[0]).c_str(), &dump), 0);
  EXPECT_EQ(dump.st_mode & 0777, 0600u);
  // The sender records the report in its checkpoint file once the collector has answered.
  EXPECT_TRUE(testsupport::PollUntil(
      [&] { return access((crash_folder_ + "/update_crash_reporter.cfg").c_str(), F_OK) == 0; },
      5000));
  handler->Kill();
  handler->Wait(5000);
}

// The program's own crash client in a sanitized probe: the handler is started without
// gcore on its PATH, so the dump is the small record (a core of a sanitized process takes
// minutes to write).
TEST_F(CrashHandlerTest, TheProgramsClientDumpsCrashesInsideACrash) {
  const char* modes[] = {"lock", "overflow"};
  size_t dumpsBefore = 0;
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    testsupport::ScopedEnv path;
    path.Set("PATH", "/nonexistent");
    auto handler = StartHandler(getpid());
    ASSERT_TRUE(handler);
    const int status = RunProbeUntilItFaults(Bin("crash_client_probe"), {mode});
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_EQ(Dumps(crash_folder_).size(), dumpsBefore + 1);
    dumpsBefore = Dumps(crash_folder_).size();
    ASSERT_TRUE(collector_.WaitForRequests(dumpsBefore, 60000));
    EXPECT_EQ(Field(collector_.Requests().back().body, "ptype"), "renderer");
    handler->Kill();
    handler->Wait(5000);
    // The killed server leaves its socket file; the next one is waited for by it.
    unlink(SocketPath().c_str());
  }
}

// Every start of the handler keeps only the newest dumps of earlier runs, by modification
// time, so the folder stays at the same count however many runs left dumps behind, and
// removes the partial dump a killed handler left; the folder's other files, a partial dump
// whose handler still runs, and a link named like a dump (and what it points to), stay.
TEST_F(CrashHandlerTest, EachStartKeepsOnlyTheNewestDumpsOfEarlierRuns) {
  ASSERT_TRUE(plat::MakeFolders(crash_folder_, 0700));
  const time_t base = time(nullptr) - 100000;
  auto writeAged = [&](const std::string& name, time_t when) {
    const std::string path = crash_folder_ + "/" + name;
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_TRUE(file);
    fputs("core", file);
    fclose(file);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::vector<std::string> others = {"update_crash_reporter.cfg", "4242.crash", "notes.txt",
                                           "x.dmp.txt"};
  for (const std::string& name : others)
    writeAged(name, base);
  // Partial dumps: one of a handler killed while writing it, one another handler still
  // writes (this process stands in for that handler).
  int error = 0;
  auto ended = plat::Process::Spawn("/bin/true", {}, &error);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->Wait(10000));
  const std::string abandoned = "dead.dmp.part" + std::to_string(ended->pid()) + ".77";
  const std::string writing = "live.dmp.part" + std::to_string(getpid()) + ".78";
  writeAged(abandoned, base);
  writeAged(writing, base);
  testsupport::TempDir outside;
  const std::string target = outside.WriteFile("kept.dmp", "not ours");
  ASSERT_EQ(symlink(target.c_str(), (crash_folder_ + "/link.dmp").c_str()), 0);

  int written = 0;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    // The dumps this run's predecessors left: older ones first.
    for (int i = 0; i < 4; ++i, ++written)
      writeAged("dump-" + std::to_string(100 + written) + ".dmp", base + 10 * written);
    auto handler = StartHandler(getpid());
    ASSERT_TRUE(handler);
    std::vector<std::string> expected = {"link.dmp"};
    const int kept = std::min<int>(written, static_cast<int>(kKeptDumps));
    for (int n = written - kept; n < written; ++n)
      expected.push_back("dump-" + std::to_string(100 + n) + ".dmp");
    std::vector<std::string> dumps = Dumps(crash_folder_);
    std::sort(dumps.begin(), dumps.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dumps, expected);
    for (const std::string& name : others)
      EXPECT_EQ(access((crash_folder_ + "/" + name).c_str(), F_OK), 0) << name;
    EXPECT_NE(access((crash_folder_ + "/" + abandoned).c_str(), F_OK), 0);
    EXPECT_EQ(access((crash_folder_ + "/" + writing).c_str(), F_OK), 0);
    handler->Kill();
    handler->Wait(5000);
    unlink(SocketPath().c_str());
  }
  struct stat link {};
  EXPECT_EQ(lstat((crash_folder_ + "/link.dmp").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(access(target.c_str(), F_OK), 0);
}

TEST_F(CrashHandlerTest, RequestDumpWritesADumpOfTheRunningProcess) {
  testsupport::ScopedEnv path;
  path.Set("PATH", "/nonexistent");
  auto handler = StartHandler(getpid());
  ASSERT_TRUE(handler);
  const std::string probe = Bin("crash_client_probe");
  FILE* out = popen((probe + " dump").c_str(), "r");
  ASSERT_TRUE(out);
  char line[64] = {};
  ASSERT_TRUE(fgets(line, sizeof(line), out));
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(std::string(line), "dump 1 version 1.1\n");
  EXPECT_EQ(Dumps(crash_folder_).size(), 1u);
  handler->Kill();
  handler->Wait(5000);
}

TEST_F(CrashHandlerTest, TheHandlerEndsAboutThreeSecondsAfterItsParent) {
  int error = 0;
  auto parent = plat::Process::Spawn("/bin/sleep", {"60"}, &error);
  ASSERT_TRUE(parent);
  auto handler = StartHandler(parent->pid());
  ASSERT_TRUE(handler);
  const auto killed = Clock::now();
  parent->Kill();
  ASSERT_TRUE(handler->Wait(15000));
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_GT(seconds, 2.5);
  EXPECT_LT(seconds, 6.0);
}

TEST_F(CrashHandlerTest, AFailingCollectorSeesThreeAttemptsTwoAndFourSecondsApart) {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  collector_.SetHandler([&](const testsupport::RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(Clock::now());
    testsupport::Reply reply;
    reply.status = 500;
    return reply;
  });
  testsupport::TempDir dir;
  const std::string dump = dir.WriteFile("abc-123.dmp", "core");
  EXPECT_EQ(uploadCrashDump({plat::Utf8ToWide(dump), L"Other"}, collector_.Url("/submit")), 0);
  ASSERT_EQ(times.size(), 3u);
  const double first = std::chrono::duration<double>(times[1] - times[0]).count();
  const double second = std::chrono::duration<double>(times[2] - times[1]).count();
  // Each try waits its pause after the answer to the one before, which comes after this
  // handler ran, so no gap is shorter than its pause; a busy machine only lengthens them,
  // and the pauses twice as long would not fit below the upper bounds.
  EXPECT_GE(first, 2.0);
  EXPECT_LT(first, 4.0);
  EXPECT_GE(second, 4.0);
  EXPECT_LT(second, 8.0);
}

TEST_F(CrashHandlerTest, AMissingDumpIsNotSent) {
  EXPECT_EQ(uploadCrashDump({L"/nonexistent/a.dmp", L"Other"}, collector_.Url("/submit")), -1);
  EXPECT_EQ(uploadCrashDump({L"/etc/hostname", L"Other"}, collector_.Url("/submit")), -1);
  EXPECT_EQ(collector_.RequestCount(), 0u);
}

}  // namespace
