// The plain exports of PageCore: process types, the getters' buffer rules, the URL query,
// key-value events, ZIP archives, class switches, the renderer dump, the clean-up of queues
// left by earlier runs and the cookie queries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/debug_output.h"
#include "base/os/known_folder.h"
#include "base/os/process.h"
#include "base/os/process_list.h"
#include "base/os/queue_registry.h"
#include "ceflib/common/browser/cef_render.h"
#include "ceflib/common/browser/cookie_query.h"
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/client_app_other.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/identity.h"
#include "platform/cefshim/testing/fake_engine.h"
#include "platform/cefshim/testing/fake_threads.h"
#include "tests/support/other_user.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_dir_ = home_.dir().MakeDir("prog");
    env_.Set("PLAT_PROGRAM_DIR", program_dir_);
    WriteConfig("{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\"}");
  }
  void WriteConfig(const std::string& json) {
    home_.dir().WriteFile("prog/config.json", json);
    util::LoadConfig(true);
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::string program_dir_;
};

std::string Bytes(const char* buffer, size_t size) {
  return std::string(buffer, size);
}

TEST(ProcessTypeTest, TypeComesFromTheTypeSwitchOnly) {
  struct Case {
    std::vector<std::string> argv;
    CefProcessType expected;
  } cases[] = {
      {{"Tutorly_Vararor"}, BrowserProcess},
      {{"Tutorly_Vararor", "--lang=en", "ClearCache"}, BrowserProcess},
      {{"Tutorly_Vararor", "--type="}, OtherProcess},
      {{"Tutorly_Vararor", "--type=Renderer"}, OtherProcess},
      {{"Tutorly_Vararor", "--type=gpu-process"}, OtherProcess},
      {{"Tutorly_Vararor", "--type=renderer"}, RendererProcess},
      {{"Tutorly_Vararor", "--type=sdk"}, SdkProcess},
      {{"Tutorly_Vararor", "--type=dm"}, DmProcess},
      {{"Tutorly_Vararor", "--ipcuuid=x", "--type=crashpad-handler"}, CrashpadHandlerProcess},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagecore::ProcessTypeFromArgv(c.argv), c.expected) << c.argv.back();
  // This test program has no type switch: the browser process, and no child to run.
  EXPECT_EQ(GetCefProcessType(), BrowserProcess);
  CefRender render;
  EXPECT_EQ(render.runSubProcess(nullptr), 0);
  EXPECT_EQ(render.runRender(nullptr), 0);
  EXPECT_EQ(render.runOther(nullptr), 0);
}

class RecordingRegistrar : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& name, int options) override {
    schemes.push_back(name.ToString() + ":" + std::to_string(options));
    return true;
  }
  std::vector<std::string> schemes;
};

TEST(ClientAppTest, EveryProcessRegistersTheTwoCustomSchemes) {
  RecordingRegistrar registrar;
  CefRefPtr<CefApp> app = new client::ClientAppOther();
  app->OnRegisterCustomSchemes(&registrar);
  EXPECT_EQ(registrar.schemes, (std::vector<std::string>{"coursehttp:27", "coursehttps:27"}));
  EXPECT_FALSE(app->GetBrowserProcessHandler());
  EXPECT_FALSE(app->GetRenderProcessHandler());
}

TEST_F(ExportsTest, GettersFollowTheBufferRules) {
  WriteConfig("{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\",\"osversion\":\"10.0.19041\"}");
  typedef bool (*Getter)(char*, int);
  struct Case {
    const char* name;
    Getter getter;
    int length;
    bool result;
    std::string bytes;  // the whole buffer afterwards ('#' where it was left alone)
  } cases[] = {
      {"os 1", PageCore_GetOS, 1, false, "#"},
      {"os 7", PageCore_GetOS, 7, true, "Windows"},
      {"os 8", PageCore_GetOS, 8, true, std::string("Windows\0", 8)},
      {"os 10", PageCore_GetOS, 10, true, std::string("Windows\0\0\0", 10)},
      {"os 0", PageCore_GetOS, 0, false, ""},
      {"os -5", PageCore_GetOS, -5, false, ""},
      {"version 1", PageCore_GetAppVersion, 1, true, "3"},
      {"version 0", PageCore_GetAppVersion, 0, false, ""},
      {"version -1", PageCore_GetAppVersion, -1, false, ""},
      {"app 4", PageCore_GetAppNameID, 4, true, "Tuto"},
      {"sys version", PageCore_GetSysVersion, 11, true, std::string("10.0.19041\0", 11)},
      {"sys version 1", PageCore_GetSysVersion, 1, false, "#"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(c.getter(buffer, c.length), c.result) << c.name;
    EXPECT_EQ(Bytes(buffer, c.bytes.size()), c.bytes) << c.name;
    // Nothing is written past the length.
    const size_t written = c.length > 0 ? static_cast<size_t>(c.length) : 0;
    EXPECT_EQ(Bytes(buffer + written, sizeof(buffer) - written),
              std::string(sizeof(buffer) - written, '#'))
        << c.name;
  }
}

TEST_F(ExportsTest, SystemVersionFallsBackToTheKernelRelease) {
  char buffer[64] = {};
  ASSERT_TRUE(PageCore_GetSysVersion(buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer), util::GetOSVersion());
  char cache[260] = {};
  ASSERT_TRUE(PageCore_GetCachePath(cache, sizeof(cache)));
  EXPECT_EQ(std::string(cache), home_.data_home() + "/" + util::GetCacheName());
}

TEST(UrlQueryTest, QueryNeedsRoomForItsTerminator) {
  struct Case {
    const char* url;
    int length;
    bool result;
    const char* text;
  } cases[] = {
      {"https://h.example/p?a=bc", 5, true, "a=bc"}, {"https://h.example/p?a=bc", 4, false, ""},
      {"https://h.example/p?a=bc", 0, false, ""},    {"https://h.example/p", 1, true, ""},
      {"https://h.example/p?", 1, true, ""},         {"not a url", 64, false, ""},
  };
  for (const Case& c : cases) {
    char buffer[64] = {};
    EXPECT_EQ(PageCore_GetUrlQuery(c.url, buffer, c.length), c.result) << c.url << c.length;
    EXPECT_STREQ(buffer, c.text) << c.url;
  }
}

TEST_F(ExportsTest, KeyValuesTakeTheEventKeyAndTheFirstValueOfEachKey) {
  WriteConfig("{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\",\"debug\":true}");
  std::vector<std::string> seen;
  auto previous = plat::SetDebugOutputHook([&](const std::string& text) { seen.push_back(text); });
  const char* keys[] = {"a", "event", "a", "b"};
  const char* values[] = {"1", "x", "2", "3"};
  PageCore_SC_KeyValues(keys, values, 4);
  PageCore_SC_KeyValues(keys, values, 1);
  plat::SetDebugOutputHook(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"x map: a:1, b:3, ", "page_trigger map: a:1, "}));
}

// The entry names of an archive, in order.
std::vector<std::string> ZipEntries(const std::string& path) {
  std::vector<std::string> names;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip)
    return names;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK)
      names.push_back(name);
  }
  unzClose(zip);
  return names;
}

TEST(ZipFileTest, EntriesAreNamedAfterTheFiles) {
  testsupport::TempDir dir;
  const std::string one = dir.WriteFile("a/log.txt", "first");
  const std::string two = dir.WriteFile("b/log.txt", "second");
  const std::string three = dir.WriteFile("c\\d.txt", "backslash");
  const std::string archive = dir.WriteFile("out.zip", "not a zip at all");

  // Nothing to add: false, and the existing file is untouched.
  const char* none[] = {nullptr};
  EXPECT_FALSE(PageCore_ZipFile(archive.c_str(), none, 0, false));
  EXPECT_EQ(testsupport::ReadFile(archive), "not a zip at all");

  // Replaced: two entries of the same name, and the part after a backslash.
  const char* files[] = {one.c_str(), two.c_str(), three.c_str()};
  ASSERT_TRUE(PageCore_ZipFile(archive.c_str(), files, 3, false));
  EXPECT_EQ(ZipEntries(archive), (std::vector<std::string>{"log.txt", "log.txt", "d.txt"}));

  // A file that cannot be added removes the half-written archive.
  const std::string missing = dir.Path("missing.txt");
  const char* bad[] = {one.c_str(), missing.c_str()};
  EXPECT_FALSE(PageCore_ZipFile(archive.c_str(), bad, 2, true));
  EXPECT_EQ(access(archive.c_str(), F_OK), -1);
}

class RecordingHost : public PageCore::IInterfaceCallback {
 public:
  void OnQosEvent(const char*, const char*) override {}
  void OnLog(const char*) override {}
  void OnPageChange(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void OnReserved4(int32_t, int32_t) override {}
  bool SetShadow(bool) override { return false; }
  void SetCloudConfig(__tagCloudConfig_SliceCheck) override {}
  void OnEnterNaClass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void OnNewTab(const char* url, const char* title) override {
    tabs.push_back(std::string(url) + "|" + title);
  }
  void OnCloseApp() override {}
  void OnExitClass() override {}
  void OnCaptureScreen(char*) override {}
  void OnCaptureWindow(const char*, const char*, const char*, const char*, char*) override {}
  void OnReserved14(int32_t) override {}
  void OnReserved15(int32_t) override {}
  std::vector<std::string> tabs;
};

TEST_F(ExportsTest, ClassSwitchOpensTheClassroomTab) {
  WriteConfig("{\"classHost\":\"https://class.example\"}");
  EXPECT_TRUE(PageCore_SwitchClassToFlash("12"));  // no host callback: still true
  RecordingHost host;
  PageCore::SetCallback(&host);
  EXPECT_TRUE(PageCore_SwitchClassToFlash("12"));
  PageCore::SetCallback(nullptr);
  EXPECT_EQ(host.tabs, (std::vector<std::string>{"https://class.example/learning/classroom/12|"}));
  EXPECT_FALSE(PageCore_SwitchClassToNewLine("a", "b", "c", "d", "e", 1));
  EXPECT_EQ(PageCore_EnableMVP(), -1);
  __tagCloudConfig_SliceCheck slice;
  EXPECT_FALSE(slice.flag);
  EXPECT_EQ(slice.value1, 10000);
  EXPECT_EQ(slice.value2, 8000);
}

// The stand-in renderer copied into |dir| as |program| with |mode|; its path, empty when the
// copy failed. The child runs as a copy under a name of its own (processes are named by their
// program file), so a real pagehost that another test or program runs on this machine at the
// same time is never the one found.
std::string CopyDumpChild(const testsupport::TempDir& dir,
                          const std::string& program,
                          mode_t mode) {
  const std::string copy = dir.Path(program);
  std::error_code copy_error;
  if (!std::filesystem::copy_file(DUMP_CHILD_PATH, copy, copy_error) ||
      chmod(copy.c_str(), mode) != 0)
    return std::string();
  return copy;
}

TEST(RenderDumpTest, DumpsTheRendererNamedLikeTheProgram) {
  testsupport::TempDir dir;
  const std::string program = "dumpkid" + std::to_string(getpid() % 100000);
  const std::string copy = CopyDumpChild(dir, program, 0700);
  ASSERT_FALSE(copy.empty());
  int error = 0;
  // Same program, no renderer switch: skipped, although it comes first in the table.
  auto gpu = plat::Process::Spawn(copy, {"--type=gpu-process"}, &error);
  auto renderer = plat::Process::Spawn(copy, {"--ipcuuid=1", "--type=renderer"}, &error);
  // The children are killed however the test ends, so a failed check never leaves them
  // holding the test runner's output pipe.
  struct KillAtExit {
    std::vector<std::shared_ptr<plat::Process>> children;
    ~KillAtExit() {
      for (auto& child : children)
        if (child)
          child->Kill();
    }
  } guard{{gpu, renderer}};
  ASSERT_TRUE(gpu && renderer);
  // Wait until both children run their own program.
  for (int i = 0; i < 500; ++i) {
    if (plat::ReadProcessCommandLine(renderer->pid()).find("--type=renderer") != std::string::npos)
      break;
    usleep(10000);
  }
  EXPECT_EQ(pagecore::FindRendererProcess(program), renderer->pid());
  std::string other_case = program;
  other_case[0] = 'D';
  EXPECT_EQ(pagecore::FindRendererProcess(other_case), 0);  // names match exactly

  const std::string core = dir.Path("render.dmp");
  ASSERT_TRUE(PageCore_RenderDump(program.c_str(), core.c_str()));
  const std::string bytes = testsupport::ReadFile(core);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_TRUE(renderer->IsRunning());  // the dump leaves the process running
  // The dump holds the renderer's memory (cookies, tokens, page contents): only its owner
  // may read it, whatever the umask, also when it was put in a shared folder.
  struct stat st;
  ASSERT_EQ(stat(core.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // No such renderer: false, and an empty file is left.
  const std::string none = dir.Path("none.dmp");
  EXPECT_FALSE(PageCore_RenderDump("no-such-program", none.c_str()));
  EXPECT_EQ(access(none.c_str(), F_OK), 0);
  EXPECT_TRUE(testsupport::ReadFile(none).empty());
}

// The process table holds every user's processes: another user's program of the same name
// with the renderer switch (that user's client, or a process made to look like one) is never
// taken for this user's renderer.
TEST(RenderDumpTest, AnotherUsersRendererOfTheSameNameIsPassedBy) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  testsupport::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string program = "dumpusr" + std::to_string(getpid() % 100000);
  const std::string copy = CopyDumpChild(dir, program, 0755);  // the other user runs it too
  ASSERT_FALSE(copy.empty());
  auto runs_as_renderer = [](pid_t pid) {
    return testsupport::PollUntil(
        [pid] {
          return plat::ReadProcessCommandLine(pid).find("--type=renderer") != std::string::npos;
        },
        20000);
  };
  // The other user's is started first, so it comes first in the table.
  const pid_t theirs = testsupport::StartAsOtherUser([&] {
    execl(copy.c_str(), copy.c_str(), "--type=renderer", nullptr);
    return 12;
  });
  ASSERT_GT(theirs, 0);
  int error = 0;
  auto ours = plat::Process::Spawn(copy, {"--type=renderer"}, &error);
  const bool both_run = ours && runs_as_renderer(theirs) && runs_as_renderer(ours->pid());
  const int found = pagecore::FindRendererProcess(program);
  kill(theirs, SIGKILL);
  testsupport::ChildExitCode(theirs);
  if (ours)
    ours->Kill();
  ASSERT_TRUE(both_run);
  EXPECT_NE(found, theirs);
  EXPECT_EQ(found, ours->pid());
}

bool SharedMemoryExists(const std::string& name) {
  return access(("/dev/shm/" + name).c_str(), F_OK) == 0;
}

TEST(ClearBoostIpcFileTest, KeepsLiveCreatorsQueuesAndRemovesDeadOnes) {
  testsupport::TempHome home;
  const std::string live = "pc_exports_live_" + std::to_string(getpid());
  const std::string dead = "pc_exports_dead_" + std::to_string(getpid());
  for (const std::string& name : {live, dead}) {
    int fd = shm_open(("/" + name).c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_TRUE(plat::RecordQueueCreator(live));
  // The dead creator: a process that has ended, recorded as plat records it.
  int error = 0;
  auto ended = plat::Process::Spawn("/bin/true", {}, &error);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->Wait(10000));
  const std::string record =
      plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues/" + dead;
  {
    std::ofstream out(record);
    out << ended->pid() << " 12345\n";
  }

  PageCore_ClearBoostIpcFile();
  EXPECT_TRUE(SharedMemoryExists(live));
  EXPECT_FALSE(SharedMemoryExists(dead));
  EXPECT_EQ(access(record.c_str(), F_OK), -1);
  plat::RemoveRecordedQueue(live);
  EXPECT_FALSE(SharedMemoryExists(live));
}

class CookieQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CefCookie cookie;
    cookie.name = "token";
    cookie.value = "abc123";
    ASSERT_TRUE(engine_.cookie_manager()->SetCookie("https://class.example/", cookie, nullptr));
    cookie.name = "sid";
    cookie.value = "s-1";
    cookie.httponly = 1;
    ASSERT_TRUE(engine_.cookie_manager()->SetCookie("https://class.example/", cookie, nullptr));
    threads_.RunUntilIdle();
  }
  cefshim::fakes::FakeThreads threads_;
  cefshim::fakes::FakeEngine engine_;
};

TEST_F(CookieQueryTest, SingleValue) {
  struct Case {
    const char* url;
    const char* name;
    int length;
    bool result;
    std::string bytes;
  } cases[] = {
      {"https://class.example/page", "token", 8, true, std::string("abc123\0\0", 8)},
      {"https://class.example/page", "sid", 3, true, "s-1"},  // HttpOnly included
      {"https://class.example/page", "none", 4, false, std::string(4, '\0')},
      {"https://other.example/", "token", 4, false, std::string(4, '\0')},
      {"", "token", 4, false, std::string(4, '\0')},
      {"https://class.example/page", "token", 0, false, ""},
  };
  for (const Case& c : cases) {
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(Util_QueryCacheValue(c.url, c.name, buffer, c.length), c.result) << c.name;
    EXPECT_EQ(Bytes(buffer, c.bytes.size()), c.bytes) << c.name;
  }
}

TEST_F(CookieQueryTest, ListOnTheUiThreadAnswersWithoutWaiting) {
  const char* names[] = {"sid", "missing", "token"};
  char one[8], two[8], three[8];
  std::memset(two, '#', sizeof(two));
  char* buffers[] = {one, two, three};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Util_QueryListCacheValue("https://class.example/", names, buffers, 3, 8));
  // A URL without cookies is answered as soon as the visit has run, not after the time-out.
  char empty[4];
  char* empty_buffers[] = {empty};
  EXPECT_TRUE(Util_QueryListCacheValue("https://none.example/", names, empty_buffers, 1, 4));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(pagecore::kCookieQueryTimeoutMs / 2));
  EXPECT_STREQ(one, "s-1");
  EXPECT_EQ(Bytes(two, 8), std::string(8, '\0'));
  EXPECT_STREQ(three, "abc123");
  EXPECT_FALSE(Util_QueryListCacheValue("https://class.example/", names, buffers, 3, 0));
  engine_.cookie_manager()->set_unavailable(true);
  EXPECT_FALSE(Util_QueryListCacheValue("https://class.example/", names, buffers, 3, 8));
}

TEST_F(CookieQueryTest, OffTheUiThreadWaitsForTheVisitThere) {
  std::atomic<bool> done{false};
  bool result = false;
  char value[8] = {};
  std::thread caller([&] {
    result = Util_QueryCacheValue("https://class.example/", "token", value, sizeof(value));
    done = true;
  });
  // The test thread is the UI thread: the visit and the query's marker run here.
  while (!done) {
    threads_.RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  caller.join();
  EXPECT_TRUE(result);
  EXPECT_STREQ(value, "abc123");
}

}  // namespace
