// The update worker program on its own: whom it takes commands from, when it ends, the
// silent strategy, and the unpacking rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <chrono>
#include <filesystem>

#include "base/girder/md5_hasher.h"
#include "base/os/named_lock.h"
#include "base/os/process.h"
#include "patchrunner/package_download.h"
#include "patchrunner/package_install.h"
#include "platform/upkeep_wire/worker_message.h"
#include "tests/support/held_call.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace bip = boost::interprocess;

// Upper bound of every wait; they end as soon as the awaited thing happens.
constexpr int kWaitMs = 20000;

namespace {

std::string Runner() {
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  return std::string(bin ? bin : ".") + "/patchrunner";
}

std::shared_ptr<plat::Process> Start(const std::vector<std::string>& args) {
  int error = 0;
  return plat::Process::Spawn(Runner(), args, &error);
}

std::shared_ptr<plat::Process> StartServed() {
  int error = 0;
  return plat::Process::Spawn("/bin/sleep", {"60"}, &error);
}

// The agent's side of the channel, made by the test.
class Channel {
 public:
  Channel() : identity_("runner_test_" + std::to_string(getpid()) + "_" + std::to_string(++n_)) {
    bip::message_queue::remove(Name("_send").c_str());
    bip::message_queue::remove(Name("_recv").c_str());
    commands_ = std::make_unique<bip::message_queue>(bip::create_only, Name("_send").c_str(), 100,
                                                     kWorkerMessageSize);
    events_ = std::make_unique<bip::message_queue>(bip::create_only, Name("_recv").c_str(), 100,
                                                   kWorkerMessageSize);
  }
  ~Channel() {
    bip::message_queue::remove(Name("_send").c_str());
    bip::message_queue::remove(Name("_recv").c_str());
  }
  const std::string& identity() const { return identity_; }
  void Send(uint32_t dest, uint32_t sender, uint32_t code, const char* text = nullptr) {
    WorkerMessage m = MakeWorkerMessage(dest, sender, code);
    if (text)
      SetWorkerMessageText(&m, text, strlen(text));
    commands_->send(&m, sizeof(m), 0);
  }
  // Next event other than a heartbeat; false after the time-out.
  bool Next(WorkerMessage* m, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t size = 0;
      unsigned priority = 0;
      auto until =
          boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(50);
      if (events_->timed_receive(m, sizeof(*m), size, priority, until) &&
          m->code != kEventHeartbeat) {
        return true;
      }
    }
    return false;
  }

 private:
  std::string Name(const char* suffix) const { return identity_ + suffix; }
  static inline int n_ = 0;
  std::string identity_;
  std::unique_ptr<bip::message_queue> commands_;
  std::unique_ptr<bip::message_queue> events_;
};

// The worker keeps its package beside its own program, so tests run it from a copy in a
// folder of theirs; answers the copy's path.
std::string CopyOfRunner(const testsupport::TempDir& dir) {
  std::filesystem::create_directories(dir.Path("worker"));
  std::filesystem::copy_file(Runner(), dir.Path("worker/patchrunner"));
  return dir.Path("worker/patchrunner");
}

std::string Md5Hex(const std::string& bytes) {
  Md5Hasher md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexDigest();
}

std::vector<std::string> Options(uint32_t pid,
                                 const std::string& identity,
                                 const std::string& strategy) {
  return {"--pid=" + std::to_string(pid), "--identity=" + identity, "--strategy=" + strategy};
}

}  // namespace

TEST(PatchrunnerTest, TakesCommandsOnlyFromTheServedProcess) {
  testsupport::TempHome home;
  Channel channel;
  auto served = StartServed();
  ASSERT_TRUE(served);
  const uint32_t agent = static_cast<uint32_t>(served->pid());
  auto runner = Start(Options(agent, channel.identity(), "normal"));
  ASSERT_TRUE(runner);
  const uint32_t worker = static_cast<uint32_t>(runner->pid());

  WorkerMessage m;
  ASSERT_TRUE(channel.Next(&m, kWaitMs));
  EXPECT_EQ(m.code, kEventHello);
  EXPECT_EQ(m.destination_pid, agent);
  EXPECT_EQ(m.sender_pid, worker);

  // An exit from anyone else, or addressed to another process, is ignored; the text
  // command after it is still answered.
  channel.Send(worker, static_cast<uint32_t>(getpid()), kCommandExitUpdate);
  channel.Send(worker + 1, agent, kCommandExitUpdate);
  channel.Send(worker, agent, kCommandText, "ping");
  ASSERT_TRUE(channel.Next(&m, kWaitMs));
  EXPECT_EQ(m.code, kEventLog);
  EXPECT_EQ(WorkerMessageText(m), "command text: ping");
  EXPECT_TRUE(runner->IsRunning());

  channel.Send(worker, agent, kCommandExitUpdate);
  ASSERT_TRUE(channel.Next(&m, kWaitMs));
  EXPECT_EQ(m.code, kEventGone);
  ASSERT_TRUE(runner->Wait(kWaitMs));
  EXPECT_TRUE(WIFEXITED(runner->status()) && WEXITSTATUS(runner->status()) == 0);
  served->Kill();
}

TEST(PatchrunnerTest, EndsWhenTheServedProcessIsGone) {
  testsupport::TempHome home;  // a runtime folder of the test's own for the lock
  Channel channel;
  auto served = StartServed();
  ASSERT_TRUE(served);
  auto runner = Start(Options(static_cast<uint32_t>(served->pid()), channel.identity(), "normal"));
  ASSERT_TRUE(runner);
  WorkerMessage m;
  ASSERT_TRUE(channel.Next(&m, kWaitMs));
  ASSERT_EQ(m.code, kEventHello);
  // The worker holds the named lock of its identity while it runs.
  EXPECT_TRUE(plat::NamedLockHeld(channel.identity()));
  ASSERT_TRUE(served->Kill());
  ASSERT_TRUE(runner->Wait(kWaitMs));
  EXPECT_TRUE(WIFEXITED(runner->status()) && WEXITSTATUS(runner->status()) == 0);
  ASSERT_TRUE(channel.Next(&m, kWaitMs));
  EXPECT_EQ(m.code, kEventGone);
  EXPECT_FALSE(plat::NamedLockHeld(channel.identity()));
}

TEST(PatchrunnerTest, SilentStrategyUpdatesWithoutChannel) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
  env.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
  const std::string program = CopyOfRunner(dir);
  ASSERT_TRUE(WriteZip(dir.Path("p.zip"), {{"Tutorly_Vararor", "new", 0755}}));
  const std::string package = testsupport::ReadFile(dir.Path("p.zip"));
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  testsupport::Reply reply;
  reply.body = package;
  server.SetReply("/p.zip", reply);
  dir.WriteFile("install/main/current/Tutorly_Vararor", "old");

  auto served = StartServed();
  int error = 0;
  auto runner = plat::Process::Spawn(
      program,
      {"--pid=" + std::to_string(served->pid()), "--identity=unused_silent", "--strategy=silent",
       "--download_url=" + server.Url("/p.zip"), "--download_md5=" + Md5Hex(package),
       "--exe_path=" + dir.Path("install/main/current/Tutorly_Vararor")},
      &error);
  ASSERT_TRUE(runner);
  ASSERT_TRUE(runner->Wait(kWaitMs));
  EXPECT_TRUE(WIFEXITED(runner->status()) && WEXITSTATUS(runner->status()) == 0);
  EXPECT_EQ(testsupport::ReadFile(dir.Path("install/main/new/Tutorly_Vararor")), "new");
  EXPECT_EQ(testsupport::ReadFile(dir.Path("install/launcherConfig.json")),
            "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/new\","
            "\"backpath\":\"/current\"}");
  served->Kill();
}

namespace {

// The decimal number in the string member |key| of a progress event's text; -1 without it.
long long ProgressMember(const std::string& text, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const size_t at = text.find(marker);
  if (at == std::string::npos)
    return -1;
  return std::strtoll(text.c_str() + at + marker.size(), nullptr, 10);
}

}  // namespace

// The agent hands each progress event on as the page's download progress, whose total is
// the package size: a worker that does not know the size yet reports no progress.
TEST(PatchrunnerTest, DownloadProgressAlwaysNamesThePackageSize) {
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  env.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
  const std::string program = CopyOfRunner(home.dir());
  std::string package(600 * 1024, '\0');
  for (size_t i = 0; i < package.size(); ++i)
    package[i] = static_cast<char>((i * 7) % 253);

  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  // The same paced body with its length, and chunked, which sends none.
  testsupport::Reply paced;
  paced.body = package;
  paced.piece_delay_ms = 250;
  server.SetReply("/p.zip", paced);
  paced.chunked = true;
  server.SetReply("/unsized.zip", paced);

  struct Case {
    const char* name;
    std::string url;
  } cases[] = {
      {"length sent", server.Url("/p.zip")},
      {"no length", server.Url("/unsized.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Channel channel;
    auto served = StartServed();
    ASSERT_TRUE(served);
    const uint32_t agent = static_cast<uint32_t>(served->pid());
    int error = 0;
    std::vector<std::string> options = Options(agent, channel.identity(), "normal");
    options.push_back("--download_url=" + c.url);
    options.push_back("--download_md5=" + Md5Hex(package));
    auto runner = plat::Process::Spawn(program, options, &error);
    ASSERT_TRUE(runner);
    WorkerMessage m;
    ASSERT_TRUE(channel.Next(&m, kWaitMs));
    ASSERT_EQ(m.code, kEventHello);
    channel.Send(m.sender_pid, agent, kCommandStartDownload);

    int progress_events = 0;
    std::string result;
    while (result.empty() && channel.Next(&m, kWaitMs)) {
      const std::string text = WorkerMessageText(m);
      if (m.code == kEventDownloadResult) {
        result = text;
      } else if (m.code == kEventDownloadProgress) {
        ++progress_events;
        EXPECT_EQ(ProgressMember(text, "total"), static_cast<long long>(package.size())) << text;
        EXPECT_LE(ProgressMember(text, "now"), static_cast<long long>(package.size())) << text;
      }
    }
    EXPECT_NE(result.find("\"SUCCESS\""), std::string::npos) << result;
    EXPECT_GE(progress_events, 1);
    channel.Send(m.sender_pid, agent, kCommandExitUpdate);
    EXPECT_TRUE(runner->Wait(kWaitMs));
    served->Kill();
  }
}

// A server that fails the package download in any way ends it as FAILED, with neither the
// package nor its partial file left behind; a cancel during a stalled body ends it as CANCEL.
TEST(PackageDownloadTest, MisbehavingServerLeavesNoPackage) {
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  env.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
  const std::string package(3 * testsupport::Reply::kPieceBytes, 'p');
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  testsupport::Reply reply;
  reply.status = 404;
  server.SetReply("/missing.zip", reply);
  reply = {};
  reply.status = 500;
  reply.body = "<html>busy</html>";
  server.SetReply("/error.zip", reply);
  reply = {};
  reply.status = 302;
  reply.headers = {{"Location", server.Url("/loop.zip")}};
  server.SetReply("/loop.zip", reply);
  reply = {};
  reply.body = package;
  reply.cut_after = static_cast<int64_t>(testsupport::Reply::kPieceBytes);
  server.SetReply("/cut.zip", reply);
  reply = {};
  reply.body = "<html>not a package</html>";
  server.SetReply("/html.zip", reply);
  reply = {};
  reply.body = package;
  reply.piece_delay_ms = 3600 * 1000;  // one piece, then nothing until the server stops
  server.SetReply("/stalled.zip", reply);

  struct Case {
    const char* path;
    bool cancel_when_stalled;
    const char* result;
  } cases[] = {
      {"/missing.zip", false, "FAILED"}, {"/error.zip", false, "FAILED"},
      {"/loop.zip", false, "FAILED"},    {"/cut.zip", false, "FAILED"},
      {"/html.zip", false, "FAILED"},    {"/stalled.zip", true, "CANCEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = home.dir().Path("package.zip");
    std::atomic<bool> cancel{false};
    DownloadOutcome outcome = DownloadPackage(server.Url(c.path), Md5Hex(package), target, cancel,
                                              [&](int64_t, int64_t now, int64_t) {
                                                if (c.cancel_when_stalled && now > 0)
                                                  cancel = true;
                                              });
    EXPECT_EQ(outcome.result, c.result) << outcome.msg;
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
  }
}

TEST(NamedLockTest, OneHolderAtATimeAndNamesFolded) {
  testsupport::TempHome home;
  EXPECT_EQ(plat::NamedLockPath("Global\\upd/a\\b"),
            home.runtime_dir() + "/Tutorly_Vararor/upd_a_b.lock");
  EXPECT_FALSE(plat::NamedLockHeld("upd"));
  {
    auto first = plat::NamedLock::Acquire("upd");
    ASSERT_TRUE(first);
    EXPECT_TRUE(plat::NamedLockHeld("Local\\upd"));
    EXPECT_FALSE(plat::NamedLock::Acquire("upd"));
  }
  EXPECT_FALSE(plat::NamedLockHeld("upd"));
  EXPECT_TRUE(plat::NamedLock::Acquire("upd"));
}

TEST(PackageInstallTest, RefusesUnsafePackagesAndTheRunningFolder) {
  testsupport::TempDir dir;
  auto no_progress = [](int) {};
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    bool ok;
    std::string message;
  } cases[] = {
      {"plain", {{"a/b.txt", "x", 0644}, {"run", "y", 0755}}, true, ""},
      {"absolute", {{"/etc/evil", "x", 0644}}, false, "unsafe entry refused: /etc/evil"},
      {"dot-dot", {{"a/../../evil", "x", 0644}}, false, "unsafe entry refused: a/../../evil"},
      {"backslash dot-dot",
       {{"a\\..\\..\\evil", "x", 0644}},
       false,
       "unsafe entry refused: a\\..\\..\\evil"},
      {"link", {{"l", "/etc/passwd", S_IFLNK | 0777}}, false, "link entry refused: l"},
      {"name longer than any path",
       {{std::string(5000, 'n'), "x", 0644}},
       false,
       "cannot unpack " + std::string(5000, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir out;
    const std::string zip = dir.Path(std::string(c.name) + ".zip");
    ASSERT_TRUE(WriteZip(zip, c.entries));
    std::string message;
    EXPECT_EQ(UnpackZip(zip, out.Path("into"), no_progress, &message), c.ok);
    EXPECT_EQ(message, c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("evil")));

  // The state names the running folder as the back folder: nothing is written there.
  ASSERT_TRUE(WriteZip(dir.Path("ok.zip"), {{"Tutorly_Vararor", "new", 0755}}));
  dir.WriteFile("install/launcherConfig.json",
                "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/current\","
                "\"backpath\":\"/new\"}");
  dir.WriteFile("install/main/new/Tutorly_Vararor", "running");
  InstallOutcome outcome =
      InstallPackage(dir.Path("ok.zip"), dir.Path("install/main/new/Tutorly_Vararor"), no_progress);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(testsupport::ReadFile(dir.Path("install/main/new/Tutorly_Vararor")), "running");
}

namespace {

// The page cache's account of a file (the kernel's cachestat call).
struct CacheRange {
  uint64_t offset = 0;
  uint64_t length = 0;  // 0: to the end of the file
};
struct CacheState {
  uint64_t cached = 0;
  uint64_t dirty = 0;
  uint64_t writeback = 0;
  uint64_t evicted = 0;
  uint64_t recently_evicted = 0;
};
constexpr long kCachestatCall = 451;

// Pages of the file at |path| that are not on the disk yet (dirty or being written); -1
// when the kernel cannot tell.
long long PagesNotOnDisk(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  CacheRange range;
  CacheState state;
  long rc = syscall(kCachestatCall, fd, &range, &state, 0);
  close(fd);
  if (rc != 0)
    return -1;
  return static_cast<long long>(state.dirty + state.writeback);
}

}  // namespace

// The state file is what makes the next start run the new version, so by the time the
// install writes it, every byte of that version must be on the disk: after a power cut the
// state file may name the new folder, which must not come back with empty or torn files.
TEST(PackageInstallTest, NewVersionIsOnTheDiskBeforeTheStateFileNamesIt) {
  testsupport::TempDir dir;
  struct statfs fs_info;
  ASSERT_EQ(statfs(dir.path().c_str(), &fs_info), 0);
  if (fs_info.f_type == TMPFS_MAGIC || fs_info.f_type == RAMFS_MAGIC)
    GTEST_SKIP() << "the temporary folder lies in memory, which no power cut outlives";
  dir.WriteFile("probe", "x");
  if (PagesNotOnDisk(dir.Path("probe")) < 0)
    GTEST_SKIP() << "the kernel does not report a file's page cache";

  std::string program(256 * 1024, '\0');
  for (size_t i = 0; i < program.size(); ++i)
    program[i] = static_cast<char>((i * 13) % 251);
  const std::vector<ZipEntry> entries = {{"Tutorly_Vararor", program, 0755},
                                         {"lib/libcore.so", program.substr(1000), 0644},
                                         {"config.json", "{\"app\":\"Tutorly_Vararor\"}", 0644}};
  ASSERT_TRUE(WriteZip(dir.Path("p.zip"), entries));
  const std::string old_state =
      "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/current\","
      "\"backpath\":\"/new\"}";
  dir.WriteFile("install/launcherConfig.json", old_state);
  dir.WriteFile("install/main/current/Tutorly_Vararor", "old");

  // Held where it starts the state file's temporary file.
  pid_t installer = testsupport::StartChildHeldAt(testsupport::HeldCall::kExclusiveCreate, [&] {
    InstallPackage(dir.Path("p.zip"), dir.Path("install/main/current/Tutorly_Vararor"), [](int) {});
  });
  ASSERT_GT(installer, 0);
  // The new version is in place, the state still the old.
  EXPECT_EQ(testsupport::ReadFile(dir.Path("install/launcherConfig.json")), old_state);
  for (const ZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const std::string path = dir.Path("install/main/new/" + entry.name);
    EXPECT_EQ(testsupport::ReadFile(path), entry.content);
    EXPECT_EQ(PagesNotOnDisk(path), 0);
  }
  ASSERT_EQ(kill(installer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(installer, &status, 0), installer);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// An install killed as it moves the new version into place, or as it starts the state file,
// leaves the state naming the old version, which is untouched; the next worker's install
// (after its start removes what the killed one left) installs the new version whole.
TEST(PackageInstallTest, KilledInstallKeepsTheOldVersionAndTheNextOneSucceeds) {
  const std::vector<ZipEntry> entries = {{"Tutorly_Vararor", "v2 program", 0755},
                                         {"lib/libcore.so", "v2 library", 0644}};
  const std::string old_state =
      "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/current\","
      "\"backpath\":\"/new\"}";
  const std::string new_state =
      "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/new\","
      "\"backpath\":\"/current\"}";
  struct Case {
    const char* name;
    testsupport::HeldCall held_at;
  } cases[] = {
      {"killed moving the new version into place", testsupport::HeldCall::kRename},
      {"killed starting the state file", testsupport::HeldCall::kExclusiveCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteZip(dir.Path("p.zip"), entries));
    dir.WriteFile("install/launcherConfig.json", old_state);
    dir.WriteFile("install/main/current/Tutorly_Vararor", "v1 program");
    dir.WriteFile("install/main/new/stale.txt", "left by an older version");
    const std::string exe = dir.Path("install/main/current/Tutorly_Vararor");

    pid_t installer = testsupport::StartChildHeldAt(
        c.held_at, [&] { InstallPackage(dir.Path("p.zip"), exe, [](int) {}); });
    ASSERT_GT(installer, 0);
    ASSERT_EQ(kill(installer, SIGKILL), 0);
    ASSERT_EQ(waitpid(installer, nullptr, 0), installer);
    EXPECT_EQ(testsupport::ReadFile(dir.Path("install/launcherConfig.json")), old_state);
    EXPECT_EQ(testsupport::ReadFile(exe), "v1 program");

    RemoveInstallLeftovers(exe);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("install/main/.unpacking")));
    InstallOutcome outcome = InstallPackage(dir.Path("p.zip"), exe, [](int) {});
    EXPECT_TRUE(outcome.ok) << outcome.msg;
    EXPECT_EQ(testsupport::ReadFile(dir.Path("install/launcherConfig.json")), new_state);
    for (const ZipEntry& entry : entries)
      EXPECT_EQ(testsupport::ReadFile(dir.Path("install/main/new/" + entry.name)), entry.content);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("install/main/new/stale.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("install/main/.unpacking")));
    EXPECT_EQ(testsupport::ReadFile(exe), "v1 program");
  }
}
