// The update agent's exports driven against the real update worker: InitSdk and
// ExcuteWork results, the worker copy and its command line, and the commands that reach
// the worker.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/os/private_files.h"
#include "pc-update/patchagent.h"
#include "pc-update/tests/agent_harness.h"
#include "platform/upkeep_wire/worker_message.h"

namespace {

// On Linux the Boost queue is a shared memory object that shows up as a file in /dev/shm, so stat
// can check its presence and permissions without opening it. mode is written only when the queue
// exists.
bool QueueExists(const std::string& name, mode_t* mode = nullptr) {
  struct stat st;
  if (stat(("/dev/shm/" + name).c_str(), &st) != 0)
    return false;
  if (mode)
    *mode = st.st_mode & 0777;
  return true;
}

bool HasLog(const std::vector<AgentEvent>& events, const std::string& text) {
  for (const AgentEvent& e : events) {
    if (e.code == EVENT_SDK_LOG && e.text == text)
      return true;
  }
  return false;
}

}  // namespace

// Each key is refused in two forms, present but empty and missing altogether, with the other ten
// left valid so that only this key can be the cause.
TEST_F(AgentTest, InitSdkRefusesIncompleteConfiguration) {
  const char* required[] = {"app_name",     "app_version",   "worker_path", "app_path",
                            "exe_path",     "instance_name", "identity",    "target_version",
                            "download_url", "download_md5",  "strategy"};
  for (const char* key : required) {
    for (const char* value : {"", "absent"}) {
      auto saved = config_;
      if (std::string(value) == "absent")
        config_.erase(key);
      else
        config_[key] = "\"\"";
      EXPECT_EQ(Init(), -1) << key << " " << value;
      // InitSdk reuses an existing agent even after a failed Init, so each try needs a release to
      // start with a new one.
      ReleaseSdk();
      config_ = saved;
    }
  }
  // The last text does parse as an object, but it holds a number where text belongs and lacks the
  // other keys.
  struct Case {
    const char* text;
  } cases[] = {{"not json"}, {"[1,2]"}, {"\"text\""}, {"{\"app_name\": 5}"}};
  for (const Case& c : cases) {
    EXPECT_EQ(InitWith(c.text), -1) << c.text;
    ReleaseSdk();
  }
  EXPECT_EQ(InitSdk(nullptr, nullptr, nullptr), -1);
  ReleaseSdk();

  // Nothing has happened for a refused text: no queue, no worker folder.
  EXPECT_FALSE(QueueExists(identity_ + "_send"));
  EXPECT_FALSE(QueueExists(identity_ + "_recv"));
  EXPECT_FALSE(testsupport::ReadFile(worker_path_ + "/patchrunner").size() > 0);
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(AgentTest, InitSdkResultTable) {
  struct Case {
    const char* name;
    // Changes config_ or puts files in place. Only config_ and the cache folder are reset between
    // cases, so files made elsewhere need a name of their own for each case.
    std::function<void(AgentTest*)> prepare;
    int expected;
    const char* log_prefix;  // a log line that starts with this, or "" for none expected
  };
  const Case cases[] = {
      {"good", [](AgentTest*) {}, 0, ""},
      {"identity with slash", [](AgentTest* t) { t->config_["identity"] = "\"a/b\""; }, -4,
       "message queue create failed"},
      {"worker folder under a file",
       [](AgentTest* t) {
         // A plain file stands where the path needs a folder, so creating it fails with 20, which
         // is ENOTDIR on Linux.
         t->dir_.WriteFile("blocker", "x");
         t->config_["worker_path"] = Quote(t->dir_.Path("blocker/PatchRunner"));
       },
       -101, "create_directories failed 20 "},
      {"shipped worker missing",
       [](AgentTest* t) { t->config_["app_path"] = Quote(t->dir_.MakeDir("empty")); }, -102,
       "app worker not exist: 2 "},
      {"shipped worker not a file",
       [](AgentTest* t) {
         // A folder under the program's name passes the existence check that gives -102, so the
         // failure shows up only in the copy, as -103.
         t->dir_.MakeDir("odd/patchrunner");
         t->config_["app_path"] = Quote(t->dir_.Path("odd"));
       },
       -103, "helper::HelperCopyFile failed 1"},
      {"target is a folder",
       [](AgentTest* t) { t->dir_.MakeDir("cache/PatchRunner/patchrunner/inner"); }, -104,
       "helper::HelperCopyFile failed 1"},
      {"worker folder writable by others",
       [](AgentTest* t) { chmod(t->dir_.MakeDir("cache/PatchRunner").c_str(), 0777); }, -105,
       "worker folder is not a folder only this user can write"},
      {"worker folder is a file", [](AgentTest* t) { t->dir_.WriteFile("cache/PatchRunner", "x"); },
       -103, "helper::HelperCopyFile failed 1"},
      {"worker folder is a link loop",
       [](AgentTest* t) {
         t->dir_.MakeDir("cache");
         // The link names itself: its target is resolved relative to cache, which leads back to
         // the link, so the path can never be followed to a folder.
         symlink("PatchRunner", t->dir_.Path("cache/PatchRunner").c_str());
       },
       -105, ""},
      {"shipped worker cannot run",
       [](AgentTest* t) {
         // This file can be copied like a real worker, but the system cannot execute it, so Init
         // gets as far as the start and returns -5.
         t->dir_.WriteFile("bad/patchrunner", "not a program\n");
         t->config_["app_path"] = Quote(t->dir_.Path("bad"));
       },
       -5, ""},
  };
  for (const Case& c : cases) {
    auto saved = config_;
    c.prepare(this);
    // The recorder keeps the events of earlier cases, so the search below begins at this count and
    // cannot match an old log line.
    size_t before = events_.Events().size();
    EXPECT_EQ(Init(), c.expected) << c.name;
    std::vector<AgentEvent> events = events_.Events();
    // With an empty prefix the log is not checked at all; a case that logs something would still
    // pass.
    if (*c.log_prefix) {
      bool found = false;
      for (size_t i = before; i < events.size(); ++i) {
        // rfind with position 0 matches only at the start of the text, which leaves the varying
        // tail of the message open.
        if (events[i].code == EVENT_SDK_LOG && events[i].text.rfind(c.log_prefix, 0) == 0)
          found = true;
      }
      EXPECT_TRUE(found) << c.name;
    }
    // Only a successful Init leaves a worker behind. It has to end here, because the release would
    // let it run on while its folder is removed.
    if (c.expected == 0) {
      EXPECT_TRUE(IsWorking());
      ExcuteWork(9, nullptr);
      EXPECT_TRUE(WaitNotWorking(kWaitMs));
    }
    ReleaseSdk();
    config_ = saved;
    // Each case starts without a worker folder.
    std::filesystem::remove_all(dir_.Path("cache"));
  }
}

TEST_F(AgentTest, SecondInitKeepsFirstCallbackAndIgnoresText) {
  ASSERT_EQ(Init(), 0);
  EventRecorder other;
  // A new agent answers this text with -1, so the 0 shows that an agent already started does not
  // parse it. The callback is fixed when the agent is created, which is why the hello goes to
  // events_.
  EXPECT_EQ(InitSdk("not even json", &other, &EventRecorder::Callback), 0);
  EXPECT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  EXPECT_TRUE(other.Events().empty());
}

// The comparison is exact: a capital letter or a trailing space selects the normal mode with its
// two queues.
TEST_F(AgentTest, OnlyExactlySilentSwitchesTheChannelOff) {
  struct Case {
    const char* strategy;
    bool queues;
  } cases[] = {{"silent", false}, {"Silent", true}, {"silent ", true}};
  for (const Case& c : cases) {
    config_["strategy"] = Quote(c.strategy);
    ASSERT_EQ(Init(), 0) << c.strategy;
    mode_t mode = 0;
    EXPECT_EQ(QueueExists(identity_ + "_send", &mode), c.queues) << c.strategy;
    if (c.queues) {
      EXPECT_EQ(mode, 0600u);
      EXPECT_TRUE(QueueExists(identity_ + "_recv", &mode));
      EXPECT_EQ(mode, 0600u);
      EXPECT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs)) << c.strategy;
      // A silent worker has no channel to receive this command; it ends by itself when its run is
      // over.
      ExcuteWork(9, nullptr);
    }
    EXPECT_TRUE(WaitNotWorking(kWaitMs)) << c.strategy;
    ReleaseSdk();
    // The queues belong to the agent, so they are checked after the release and not when the
    // worker ends.
    EXPECT_FALSE(QueueExists(identity_ + "_send"));
    EXPECT_FALSE(QueueExists(identity_ + "_recv"));
  }
}

TEST_F(AgentTest, WorkerGetsSeventeenOptionsInOrder) {
  const std::string dump = dir_.Path("argv.json");
  env_.Set("PATCHRUNNER_ARGV_DUMP", dump);
  config_["exe_path"] = Quote("C:\\Program Files\\X\\app.exe");
  // The type matters, not only the word: debug is the JSON text "true" and arrives as false, while
  // isInstall is a JSON boolean and arrives as true.
  config_["debug"] = "\"true\"";
  config_["isInstall"] = "true";
  config_["mid"] = Quote("");
  config_["vesper_host"] = Quote("https://collector.example");
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(PollUntil([&] { return !testsupport::ReadFile(dump).empty(); }, kWaitMs));
  rapidjson::Document argv;
  argv.Parse(testsupport::ReadFile(dump).c_str());
  ASSERT_TRUE(argv.IsArray());
  std::vector<std::string> got;
  for (const auto& a : argv.GetArray())
    got.push_back(a.GetString());
  // The program path comes first, then the 17 options. The empty mid and the absent dump and
  // vesper_bid are still passed, with nothing after the equals sign, and the absent
  // enable_online_log becomes true. Backslashes in exe_path arrive as forward slashes.
  const std::vector<std::string> expected = {
      worker_path_ + "/patchrunner",
      "--pid=" + std::to_string(getpid()),
      "--identity=" + identity_,
      "--instance_name=Tutorly_Vararor.instance",
      "--app_name=Tutorly_Vararor",
      "--app_version=1.0.0",
      "--target_version=2.0.0",
      "--download_url=https://127.0.0.1:1/package.zip",
      "--download_md5=0123456789abcdef0123456789abcdef",
      "--strategy=normal",
      "--dump=",
      "--mid=",
      "--vesper_bid=",
      "--vesper_host=https://collector.example",
      "--exe_path=C:/Program Files/X/app.exe",
      "--isInstall=true",
      "--debug=false",
      "--enable_online_log=true",
  };
  EXPECT_EQ(got, expected);
}

TEST_F(AgentTest, WorkerCopyIsPrivateAndKeptWhenCurrent) {
  ASSERT_EQ(Init(), 0);
  const std::string target = worker_path_ + "/patchrunner";
  struct stat first;
  ASSERT_EQ(stat(target.c_str(), &first), 0);
  // The shipped program has mode 0755, so 0700 shows that the copy gets its own permissions
  // instead of inheriting them.
  EXPECT_EQ(first.st_mode & 0777, 0700u);
  struct stat folder;
  ASSERT_EQ(stat(worker_path_.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_FALSE(HasLog(events_.Events(), target));  // first copy: no path line
  ExcuteWork(9, nullptr);
  ASSERT_TRUE(WaitNotWorking(kWaitMs));
  ReleaseSdk();

  // Same digest: left in place, one log line with its path.
  ASSERT_EQ(Init(), 0);
  struct stat second;
  ASSERT_EQ(stat(target.c_str(), &second), 0);
  // An unchanged inode number shows that no new file took the place of the old one.
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_TRUE(HasLog(events_.Events(), target));
  ExcuteWork(9, nullptr);
  ASSERT_TRUE(WaitNotWorking(kWaitMs));
  ReleaseSdk();

  // Different digest: replaced by the shipped program.
  int error = 0;
  // The earlier worker has ended by now, so the file can be changed without touching a running
  // program.
  ASSERT_TRUE(plat::WriteFileReplacing(target, "tampered", 0700, &error));
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(FileMd5Hex(target), FileMd5Hex(app_path_ + "/patchrunner"));
}

TEST_F(AgentTest, ExcuteWorkResultTable) {
  // Without an agent the result is -100; with an agent whose Init was refused it is -10.
  EXPECT_EQ(ExcuteWork(10, nullptr), -100);
  config_.erase("download_md5");
  EXPECT_EQ(Init(), -1);
  EXPECT_EQ(ExcuteWork(10, nullptr), -10);
  ReleaseSdk();
  config_["download_md5"] = Quote("0123456789abcdef0123456789abcdef");

  // An empty script makes a worker that sends nothing and only takes commands, so no download or
  // install interferes with the table.
  env_.Set("PATCHRUNNER_SCRIPT", "[]");
  ASSERT_EQ(Init(), 0);
  const std::string long_text(5000, 'x');
  // Types 10 to 15 become commands 2 to 7, that is, type minus 8; types 8 and 16 lie outside and
  // give -4. Type 12 without text gives -3, while type 11 drops the text it is given. The length
  // counts the closing NUL and stops at 4095: "run" gives 4, ten characters give 11 and 5000 give
  // 4095.
  struct Case {
    int type;
    const char* text;
    int expected;
    int command;  // command the worker must get, or -1
    unsigned kind, length;
  } cases[] = {
      {8, nullptr, -4, -1, 0, 0},  {16, nullptr, -4, -1, 0, 0},
      {12, nullptr, -3, -1, 0, 0}, {10, nullptr, 0, 2, 0, 0},
      {11, "ignored", 0, 3, 0, 0}, {12, "0123456789", 0, 4, 8, 11},
      {13, nullptr, 0, 5, 0, 0},   {14, long_text.c_str(), 0, 6, 8, 4095},
      {15, "run", 0, 7, 8, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExcuteWork(c.type, c.text), c.expected) << c.type;
    if (c.command < 0)
      continue;
    LoggedCommand got;
    ASSERT_TRUE(WaitForCommand(c.command, kWaitMs, &got)) << c.type;
    // The record has a fixed size, so a command without text is as large as one with 4095
    // characters.
    EXPECT_EQ(got.size, 4116u);
    EXPECT_EQ(got.sender, static_cast<unsigned>(getpid()));
    EXPECT_EQ(got.kind, c.kind) << c.type;
    EXPECT_EQ(got.length, c.length) << c.type;
    if (c.length == 4095) {
      EXPECT_EQ(got.text, std::string(4095, 'x'));
    }
  }
  // Exit update: command 16, the worker ends, and later commands go nowhere.
  EXPECT_EQ(ExcuteWork(9, nullptr), 0);
  EXPECT_TRUE(WaitForCommand(16, kWaitMs));
  ASSERT_TRUE(WaitNotWorking(kWaitMs));
  // The result 0 does not prove delivery: no worker is left to take these commands, and these
  // types do not start a new one.
  EXPECT_EQ(ExcuteWork(12, nullptr), 0);
  EXPECT_EQ(ExcuteWork(13, "x"), 0);
}

TEST_F(AgentTest, StartDownloadRestartsAnEndedWorker) {
  // The first worker waits briefly for a start command that never comes and ends; the
  // second one is started by ExcuteWork(10) and gets the command.
  env_.Set("PATCHRUNNER_SCRIPT", "[{\"wait_command\":2,\"timeout_ms\":300},{\"exit\":0}]");
  const std::string dump = dir_.Path("argv.json");
  env_.Set("PATCHRUNNER_ARGV_DUMP", dump);
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(WaitNotWorking(kWaitMs));
  // Read before the second start, because the new worker writes its command line to the same file.
  const std::string first_argv = testsupport::ReadFile(dump);
  EXPECT_EQ(ExcuteWork(10, nullptr), 0);
  LoggedCommand got;
  ASSERT_TRUE(WaitForCommand(2, kWaitMs, &got));
  EXPECT_EQ(testsupport::ReadFile(dump), first_argv);  // same command line
  // The second worker runs the same script: the command satisfies its wait, and the next step
  // makes it exit.
  EXPECT_TRUE(WaitNotWorking(kWaitMs));
}

TEST_F(AgentTest, ReleaseLetsTheWorkerRunAndRefusesInsideCallback) {
  env_.Set("PATCHRUNNER_SCRIPT", "[{\"code\":18}]");
  // Shared with the callback, which may outlive this body if an assertion ends it early.
  auto inside = std::make_shared<std::atomic<int>>(0);
  // The value stays 0 until the callback has run; 1 means that the agent still works after the
  // refused release, 2 that it does not.
  events_.on_event = [inside](int code) {
    if (code == EVENT_WORKER_INITED) {
      ReleaseSdk();  // refused: it would join the thread running this callback
      *inside = IsWorking() ? 1 : 2;
    }
  };
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  // The recorder stores the event and wakes the waiting test before it runs on_event, so the hello
  // can be seen here while inside is still 0.
  ASSERT_TRUE(PollUntil([&] { return *inside != 0; }, kWaitMs));
  EXPECT_EQ(*inside, 1);

  // Sent only to learn the worker's process id, which the command log shows as the destination.
  ASSERT_EQ(ExcuteWork(12, "who"), 0);
  LoggedCommand got;
  ASSERT_TRUE(WaitForCommand(4, kWaitMs, &got));
  const pid_t worker = static_cast<pid_t>(got.dest);
  ReleaseSdk();
  EXPECT_FALSE(IsWorking());
  // Signal 0 delivers nothing and only tests whether the process exists.
  EXPECT_EQ(kill(worker, 0), 0);  // still running
  // The released agent can no longer send an exit command, and TearDown will find nothing working,
  // so the test has to end the worker itself.
  kill(worker, SIGKILL);
  waitpid(worker, nullptr, 0);
  EXPECT_EQ(ExcuteWork(10, nullptr), -100);
}
