// The launcher program run in a temporary install tree with stub programs: what it
// starts, what it deletes and the exact state file it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "base/os/private_files.h"
#include "base/os/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Each start appends the path the stub was run as, one line per start, so the log shows which copy
// ran and in what order.
const char kStub[] = "#!/bin/sh\necho \"$0\" >> \"$LAUNCH_LOG\"\n";
// Logs what it was asked to open, then ends with XDG_OPEN_STATUS, or with 1 when that is unset or
// empty. A case passes "0" to play a desktop that accepts the file.
const char kOpener[] =
    "#!/bin/sh\necho \"xdg-open $1\" >> \"$LAUNCH_LOG\"\nexit ${XDG_OPEN_STATUS:-1}\n";
// The state after the program under curpath was started, or after nothing was. The tests compare
// it byte for byte, so key order and the lack of spaces matter.
const char kDefaultState[] =
    "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/current\","
    "\"backpath\":\"/new\"}";
// The state after the fallback was started: curpath and backpath have changed places, so the next
// launch tries main/new first.
const char kSwappedState[] =
    "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/new\","
    "\"backpath\":\"/current\"}";

// The folder holding the built launcher, or the working directory when the variable is unset.
std::string BinDir() {
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  return bin ? bin : ".";
}

// An install tree: the launcher program copied into its root, stubs written on demand.
class Tree {
 public:
  // An empty |sub| puts the install tree straight into the temporary folder; otherwise it lies in
  // a subfolder, which the path length test uses to get a long launcher folder. The launcher is
  // copied in because it works on the folder its own program lies in.
  explicit Tree(const std::string& sub) {
    root_ = sub.empty() ? dir_.path() : dir_.MakeDir(sub);
    int error = 0;
    plat::CopyFileReplacing(BinDir() + "/launcher", root_ + "/launcher", 0755, &error);
    Write("stubbin/xdg-open", kOpener, 0755);
  }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Creates the missing parent folders first, so a case can name a deep path without preparing it.
  void Write(const std::string& relative, const std::string& content, mode_t mode = 0644) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    int error = 0;
    plat::WriteFileReplacing(Path(relative), content, mode, &error);
  }
  void Program(const std::string& relative) const { Write(relative, kStub, 0755); }
  // Uses lstat, so a link counts as present even if its target is gone, and an absent path means
  // that the link itself was removed.
  bool Exists(const std::string& relative) const {
    struct stat st;
    return lstat(Path(relative).c_str(), &st) == 0;
  }
  const testsupport::TempDir& dir() const { return dir_; }

  // Runs the launcher and returns the lines its started programs wrote (waiting for the
  // expected number, since started programs are not waited for).
  std::vector<std::string> Run(const std::string& opener_status, size_t expected_lines) const {
    testsupport::ScopedEnv env;
    env.Set("LAUNCH_LOG", Path("launch.log"));
    env.Set("XDG_OPEN_STATUS", opener_status);
    // The stub folder comes first, so the launcher's search for xdg-open finds the stub and no
    // real desktop opener. The system folders stay for what the stub scripts call, such as sleep.
    env.Set("PATH", Path("stubbin") + ":/usr/bin:/bin");
    int error = 0;
    auto launcher = plat::Process::Spawn(Path("launcher"), {}, &error);
    EXPECT_TRUE(launcher);
    // Must exceed the launcher's longest run: two candidates, each with up to 5 s of waiting for
    // the opener, make 10 s, well under these 20 s.
    EXPECT_TRUE(launcher && launcher->Wait(20000));
    // The -1 for a launcher that did not start is not a normal exit to WIFEXITED, so the next
    // check fails too.
    const int status = launcher ? launcher->status() : -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> lines;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Rereads the whole log each round, since a started program may write after the launcher has
    // ended. Surplus lines are returned as well, and at the deadline whatever is there is
    // returned, so the caller's comparison shows the difference. The log is not emptied between
    // runs: a second Run on the same tree must count the lines of the first.
    do {
      lines.clear();
      std::istringstream in(testsupport::ReadFile(Path("launch.log")));
      for (std::string line; std::getline(in, line);) {
        // Searches the whole line, not just its start, because opener lines carry a prefix:
        // "xdg-open <root>/main/new/P" becomes "xdg-open main/new/P".
        size_t at = line.find(root_ + "/");
        if (at != std::string::npos)
          line.erase(at, root_.size() + 1);
        lines.push_back(line);
      }
      if (lines.size() >= expected_lines)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

  std::string State() const { return testsupport::ReadFile(Path("launcherConfig.json")); }

 private:
  testsupport::TempDir dir_;
  std::string root_;
};

// One row of the table: |prepare| fills a fresh tree, the launcher runs once, and the other fields
// say what must be seen afterwards. The size of |started| is also the number of log lines Run
// waits for.
struct Case {
  const char* name;
  std::function<void(const Tree&)> prepare;
  const char* opener_status;
  std::vector<std::string> started;  // lines, paths relative to the tree
  std::string state;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Builds the text in the launcher's own layout. Nothing is escaped, so the values must be fit to
// stand in a JSON string as they are.
std::string State(const char* app, const char* mid, const char* cur, const char* back) {
  return std::string("{\"appname\":\"") + app + "\",\"midpath\":\"" + mid + "\",\"curpath\":\"" +
         cur + "\",\"backpath\":\"" + back + "\"}";
}

}  // namespace

TEST(LauncherTest, StartsDeletesAndRecordsAsTheTableSays) {
  const Case cases[] = {
      {"defaults",
       [](const Tree& t) {
         // Neither config.json nor a state file exists, so the name and the folders come from the
         // launcher's built-in values.
         t.Program("main/current/Tutorly_Vararor");
         t.Write("main/new/old.txt", "x");
       },
       "1",
       {"main/current/Tutorly_Vararor"},
       kDefaultState,
       {"main/current"},
       {"main/new"}},
      {"program name from config.json",
       [](const Tree& t) {
         t.Write("main/current/config.json", "{\"app\":\"Foo\"}");
         t.Program("main/current/Foo");
       },
       "1",
       {"main/current/Foo"},
       State("/Foo", "/main", "/current", "/new"),
       {},
       {}},
      {"config.json of the new folder when current has none",
       [](const Tree& t) {
         // The launcher reads the name from this folder before it deletes it: "Bar" is then looked
         // for in main/current, and main/new goes once that has started.
         t.Write("main/new/config.json", "{\"app\":\"Bar\"}");
         t.Program("main/current/Bar");
       },
       "1",
       {"main/current/Bar"},
       State("/Bar", "/main", "/current", "/new"),
       {},
       {"main/new"}},
      {"partial state file ignored whole",
       [](const Tree& t) {
         // The empty backpath spoils the whole file, so its appname is dropped as well and Foo
         // from config.json is started, not Baz. After C++ and JSON unescaping the values begin
         // with one backslash, as in \Baz.
         t.Write("launcherConfig.json",
                 "{\"appname\":\"\\\\Baz\",\"midpath\":\"\\\\main\",\"curpath\":\"\\\\current\","
                 "\"backpath\":\"\"}");
         t.Write("main/current/config.json", "{\"app\":\"Foo\"}");
         t.Program("main/current/Foo");
       },
       "1",
       {"main/current/Foo"},
       State("/Foo", "/main", "/current", "/new"),
       {},
       {}},
      {"state file overrides the program name",
       [](const Tree& t) {
         // All four values are usable here, so they replace the name read earlier from
         // config.json. The backslashes come back as slashes in the rewritten file.
         t.Write("launcherConfig.json",
                 "{\"appname\":\"\\\\Baz\",\"midpath\":\"\\\\main\",\"curpath\":\"\\\\current\","
                 "\"backpath\":\"\\\\new\"}");
         t.Write("main/current/config.json", "{\"app\":\"Foo\"}");
         t.Program("main/current/Baz");
       },
       "1",
       {"main/current/Baz"},
       State("/Baz", "/main", "/current", "/new"),
       {},
       {}},
      {"first missing, second starts",
       [](const Tree& t) {
         // The folder exists but the program does not, so the launcher goes straight to the second
         // candidate without asking the opener.
         t.Write("main/current/junk", "x");
         t.Program("main/new/Tutorly_Vararor");
       },
       "1",
       {"main/new/Tutorly_Vararor"},
       kSwappedState,
       {"main/new"},
       {"main/current"}},
      {"first cannot run and the opener fails",
       [](const Tree& t) {
         // Without an execute bit the direct start fails, which leads to xdg-open. Its status 1 is
         // no start, so main/new is tried next.
         t.Write("main/current/Tutorly_Vararor", "not runnable", 0644);
         t.Program("main/new/Tutorly_Vararor");
       },
       "1",
       {"xdg-open main/current/Tutorly_Vararor", "main/new/Tutorly_Vararor"},
       kSwappedState,
       {"main/new/Tutorly_Vararor"},
       {"main/current"}},
      {"first cannot run but the opener takes it",
       [](const Tree& t) {
         // Status 0 from the opener counts as a start, so the other folder is deleted although its
         // program could have run.
         t.Write("main/current/Tutorly_Vararor", "not runnable", 0644);
         t.Program("main/new/Tutorly_Vararor");
       },
       "0",
       {"xdg-open main/current/Tutorly_Vararor"},
       kDefaultState,
       {"main/current/Tutorly_Vararor"},
       {"main/new"}},
      {"nothing starts: nothing deleted",
       [](const Tree& t) {
         // Deletion follows a successful start, so with no program in either folder both stay,
         // while the state file is still written.
         t.Write("main/current/junk", "x");
         t.Write("main/new/junk", "x");
       },
       "1",
       {},
       kDefaultState,
       {"main/current/junk", "main/new/junk"},
       {}},
      {"curpath equal to backpath refused",
       [](const Tree& t) {
         // If this were accepted, the deletion after the start would aim at the very folder just
         // started from.
         t.Write("launcherConfig.json",
                 "{\"appname\":\"\\\\Tutorly_Vararor\",\"midpath\":\"\\\\main\","
                 "\"curpath\":\"\\\\current\",\"backpath\":\"\\\\current\"}");
         t.Program("main/current/Tutorly_Vararor");
       },
       "1",
       {"main/current/Tutorly_Vararor"},
       kDefaultState,
       {"main/current/Tutorly_Vararor"},
       {}},
      {"dot-dot refused",
       [](const Tree& t) {
         // main/.. is the launcher folder itself, yet as text it begins with that folder's path,
         // which is what DeleteFolder compares. The state file therefore has to be refused before
         // it gets that far.
         t.Write("launcherConfig.json",
                 "{\"appname\":\"\\\\Tutorly_Vararor\",\"midpath\":\"\\\\main\","
                 "\"curpath\":\"\\\\current\",\"backpath\":\"\\\\..\"}");
         t.Program("main/current/Tutorly_Vararor");
         t.Write("main/keep.txt", "x");
       },
       "1",
       {"main/current/Tutorly_Vararor"},
       kDefaultState,
       {"main/keep.txt"},
       {}},
      {"nested path refused",
       [](const Tree& t) {
         // The backpath lies inside the current version, so deleting it would take files from the
         // version just started.
         t.Write("launcherConfig.json",
                 "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\","
                 "\"curpath\":\"/current\",\"backpath\":\"/current/sub\"}");
         t.Program("main/current/Tutorly_Vararor");
         t.Write("main/current/sub/keep.txt", "x");
       },
       "1",
       {"main/current/Tutorly_Vararor"},
       kDefaultState,
       {"main/current/sub/keep.txt"},
       {}},
      {"state file not in UTF-8 ignored whole",
       [](const Tree& t) {
         // The byte 0xFC does not occur in UTF-8. A folder of exactly that name exists, to show
         // that it is not deleted.
         t.Write("launcherConfig.json", State("/Tutorly_Vararor", "/main", "/current", "/n\xfc"));
         t.Program("main/current/Tutorly_Vararor");
         t.Write("main/n\xfc/keep.txt", "x");
       },
       "1",
       {"main/current/Tutorly_Vararor"},
       kDefaultState,
       {"main/n\xfc/keep.txt"},
       {}},
      {"a linked version folder goes, its target stays",
       [](const Tree& t) {
         t.Program("main/current/Tutorly_Vararor");
         t.Write("outside/keep.txt", "x");
         // Needs main to exist, which the Program call above sees to.
         symlink(t.Path("outside").c_str(), t.Path("main/new").c_str());
       },
       "1",
       {"main/current/Tutorly_Vararor"},
       kDefaultState,
       {"outside/keep.txt"},
       {"main/new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so no log line or state file carries over.
    Tree tree("");
    c.prepare(tree);
    EXPECT_EQ(tree.Run(c.opener_status, c.started.size()), c.started);
    // Run has waited for the launcher to end, and writing the state file is its last step, so the
    // state and the folders are final here.
    EXPECT_EQ(tree.State(), c.state);
    for (const std::string& p : c.present)
      EXPECT_TRUE(tree.Exists(p)) << p;
    for (const std::string& p : c.absent)
      EXPECT_FALSE(tree.Exists(p)) << p;
  }
}

namespace {

// The number of characters of a UTF-8 text.
size_t Characters(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, where C3
  // counts and A9 does not, giving 1.
  size_t count = 0;
  for (unsigned char c : text)
    count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

TEST(LauncherTest, FolderPathOf260CharactersOrMoreIsNeverDeleted) {
  // The launcher folder is made deep enough, with folders of |part|, that <folder>/main/new
  // holds at least |characters| characters. The limit counts characters, not the bytes of
  // their UTF-8 form.
  struct Case {
    const char* name;
    std::string part;
    size_t characters;
    bool deleted;
  } const cases[] = {
      {"ascii, 260 characters", "deep_folder/", 260, false},
      {"non-ascii, 260 characters", "José Müller 张伟/", 260, false},
      {"non-ascii, 260 bytes but fewer characters", "课件课件课件课件/", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir probe;
    std::string deep;
    // The 10 stands for what follows |deep|: "x" (1) and "/main/new" (9). |probe| supplies the
    // length of a temporary path before the tree itself exists.
    while (Characters(probe.path() + deep) + 10 < c.characters)
      deep += c.part;
    Tree tree(deep + "x");
    const std::string folder = tree.Path("main/new");
    ASSERT_GE(Characters(folder), c.characters);
    // Bounds the overshoot by the bytes of one |part|. In the last case that is 8 * 3 + 1 = 25, so
    // the path has fewer than 225 characters and stays under the limit of 260.
    ASSERT_LT(Characters(folder), c.characters + c.part.size());
    if (c.deleted) {
      // With 260 bytes or more, a limit that counted bytes would keep the folder and fail this
      // case.
      ASSERT_GE(folder.size(), 260u);
    }
    tree.Program("main/current/Tutorly_Vararor");
    tree.Write("main/new/keep.txt", "x");
    EXPECT_EQ(tree.Run("1", 1), std::vector<std::string>{"main/current/Tutorly_Vararor"});
    EXPECT_EQ(tree.Exists("main/new/keep.txt"), !c.deleted);
    EXPECT_EQ(tree.State(), kDefaultState);
  }
}

TEST(LauncherTest, OpenerThatHasNotAnsweredIsNoStartAndTheFallbackStays) {
  // The desktop's opener answers only after the launcher stopped waiting, and then fails:
  // the unrunnable version is not taken as started, so the only runnable one is started
  // and kept.
  Tree tree("");
  // Replaces the stub opener. It logs before it sleeps, so its line is there although the launcher
  // gives up after 5 s, half of the sleep.
  tree.Write("stubbin/xdg-open",
             "#!/bin/sh\necho \"xdg-open $1\" >> \"$LAUNCH_LOG\"\nsleep 10\nexit 1\n", 0755);
  tree.Write("main/current/Tutorly_Vararor", "not runnable", 0644);
  tree.Program("main/new/Tutorly_Vararor");
  EXPECT_EQ(tree.Run("1", 2), (std::vector<std::string>{"xdg-open main/current/Tutorly_Vararor",
                                                        "main/new/Tutorly_Vararor"}));
  EXPECT_TRUE(tree.Exists("main/new/Tutorly_Vararor"));
  EXPECT_EQ(tree.State(), kSwappedState);
}

TEST(LauncherTest, AVersionFolderAProgramStillRunsFromIsKeptUntilItEnds) {
  // The update worker installed the new version and flipped the state file while the client
  // of the version before kept running from its folder.
  Tree tree("");
  tree.Program("main/new/Tutorly_Vararor");
  // With the swapped state main/new is tried first and main/current is the folder to delete.
  tree.Write("launcherConfig.json", kSwappedState);
  int error = 0;
  std::filesystem::create_directories(tree.Path("main/current"));
  // A real binary is needed: a running stub script would be listed as the shell, whose program
  // file lies outside main/current.
  ASSERT_TRUE(plat::CopyFileReplacing("/bin/sleep", tree.Path("main/current/Tutorly_Vararor"), 0755,
                                      &error));
  auto running = plat::Process::Spawn(tree.Path("main/current/Tutorly_Vararor"), {"600"}, &error);
  ASSERT_TRUE(running);

  EXPECT_EQ(tree.Run("1", 1), std::vector<std::string>{"main/new/Tutorly_Vararor"});
  EXPECT_TRUE(tree.Exists("main/current/Tutorly_Vararor"));
  EXPECT_EQ(tree.State(), kSwappedState);

  // Once it has ended, the next launch deletes the folder.
  ASSERT_TRUE(running->Kill());
  // Two lines, because the log still holds the one from the first launch.
  EXPECT_EQ(tree.Run("1", 2),
            (std::vector<std::string>{"main/new/Tutorly_Vararor", "main/new/Tutorly_Vararor"}));
  EXPECT_FALSE(tree.Exists("main/current"));
  EXPECT_EQ(tree.State(), kSwappedState);
}
