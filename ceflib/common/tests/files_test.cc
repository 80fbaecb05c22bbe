/*
 * Exercises the file and folder helpers on real temporary trees. The fixture points the program
 * folder at an empty scratch directory and reloads the configuration, so the folder getters
 * resolve inside a temporary home. A test then builds a small tree, calls a helper, and checks
 * both its return value and what is left on disk. Links out of the tree get special care: copying
 * and deleting must not reach what lies behind them.
 */
#include "ceflib/common/util/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "ceflib/common/util/text_time.h"
#include "tests/support/temp_dir.h"

namespace {

std::wstring W(const std::string& s) {
  return util::AnsiToWide(s);
}

// Uses lstat, so a symbolic link counts as existing by itself, even when its target is gone. With
// stat, the checks on links would answer for the target instead.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    // The variable must be set before the reload, because the configuration is looked up in the
    // program folder. The members are built before this body runs, so program_ already has its
    // path.
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    util::LoadConfig(true);
  }
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::TempDir dir_;
  testsupport::ScopedEnv env_;
};

TEST_F(FilesTest, FolderGetters) {
  // The program folder holds no config.json here, so the cache folder takes its default name; a
  // "cache" key would replace it.
  std::string cache = home_.data_home() + "/Tutorly_Vararor";
  // The program and application folders come back without a trailing slash, while the log, update,
  // download and font folders carry one. Code that appends a file name depends on this difference.
  EXPECT_EQ(util::GetExeDir(), W(program_.path()));
  EXPECT_EQ(util::GetAppDir(), W(program_.path()));
  EXPECT_EQ(util::GetLogDir(), cache + "/logs/");
  EXPECT_EQ(util::GetUpdateDir(), W(cache + "/PatchRunner/"));
  EXPECT_EQ(util::GetDownloadDir(), W(cache + "/download/"));
  EXPECT_EQ(util::GetFontsDir(), W(program_.path() + "/fonts/"));
  EXPECT_EQ(util::GetFlashPluginPath(), program_.path() + "/pepflashplayer.dll");
  // Nothing in this test creates these folders, so the getters called above must have done it.
  // Mode 0700 keeps them private to the user.
  for (const char* made : {"/logs", "/PatchRunner", "/download"}) {
    struct stat st;
    ASSERT_EQ(::stat((cache + made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

TEST_F(FilesTest, ReadTextFile) {
  // The size is stored beside the bytes because one case contains a NUL, where a plain C string
  // would end. Only a "\r\n" pair shrinks to "\n"; a lone "\r", or one after "\n", stays. Text
  // after the first NUL is dropped, so the 8 bytes of "cut\0here" read as "cut".
  struct Case {
    const char* bytes;
    size_t size;
    const char* expected;
  } cases[] = {
      {"a\r\nb\r\n", 6, "a\nb\n"},
      {"a\rb\n\r", 5, "a\rb\n\r"},
      {"cut\0here", 8, "cut"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::string path = dir_.WriteFile("t.txt", std::string(c.bytes, c.size));
    EXPECT_EQ(util::ReadTextFile(W(path)), c.expected);
  }
  // A missing file reads like an empty one, so callers cannot tell the two apart from the result.
  EXPECT_EQ(util::ReadTextFile(W(dir_.Path("missing.txt"))), "");
}

TEST_F(FilesTest, WriteFileReplacesThroughARename) {
  std::string path = dir_.Path("out.json");
  ASSERT_TRUE(util::WriteFile(path, "first"));
  ::chmod(path.c_str(), 0640);
  // A rename puts a new file in the old one's place, so the 0640 set on the old file survives only
  // if the helper carries it over.
  ASSERT_TRUE(util::WriteFile(path, "second"));
  EXPECT_EQ(testsupport::ReadFile(path), "second");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Counts the folder's entries, so it has to run before the next file is written there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
      << "no temporary file left behind";
  // A plain file used as a parent folder makes the write fail even for root, which permission bits
  // would not.
  std::string blocker = dir_.WriteFile("file", "x");
  EXPECT_FALSE(util::WriteFile(blocker + "/inside.json", "y"));
}

TEST_F(FilesTest, SizesDigestsAndExistence) {
  std::string path = dir_.WriteFile("abc.txt", "abc");
  EXPECT_EQ(util::GetFileSize(W(path)), 3);
  // Missing files and empty paths give size 0, the same answer as for an empty file.
  EXPECT_EQ(util::GetFileSize(W(dir_.Path("missing"))), 0);
  EXPECT_EQ(util::GetFileSize(L""), 0);
  EXPECT_EQ(util::GetFileMd5(W(path)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(util::GetFileMd5(W(dir_.Path("missing"))), "");
  EXPECT_TRUE(util::PathExists(W(path)));
  EXPECT_TRUE(util::IsDirectory(dir_.path()));
  EXPECT_FALSE(util::IsDirectoryW(W(path)));
}

TEST_F(FilesTest, MoveAndDeleteFile) {
  std::string a = dir_.WriteFile("a", "1");
  std::string b = dir_.WriteFile("b", "2");
  // A bare POSIX rename would replace the target, so the helper has to refuse by itself. The next
  // move starts from the same source, which shows that the refusal left it in place.
  EXPECT_FALSE(util::MoveFile(W(a), W(b))) << "an existing target stays";
  EXPECT_EQ(testsupport::ReadFile(b), "2");
  EXPECT_TRUE(util::MoveFile(W(a), W(dir_.Path("c"))));
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("c")), "1");
  EXPECT_TRUE(util::DeleteFile(W(dir_.Path("c"))));
  EXPECT_FALSE(util::DeleteFile(W(dir_.Path("c"))));
}

TEST_F(FilesTest, CreateDirectoriesRewritesSeparators) {
  // The paths below are relative, so they resolve against the working directory.
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  std::string path = "a\\b\\c";
  util::CreateDirectories(path);
  EXPECT_EQ(path, "a/b/c");
  EXPECT_TRUE(util::IsDirectory(dir_.Path("a/b/c")));
  dir_.WriteFile("f", "x");
  // The string is rewritten in place as the work proceeds. Since "f" is a plain file, the first
  // separator is changed and the second keeps its backslash, which shows the caller how far it
  // got.
  std::string blocked = "f\\g\\h";
  util::CreateDirectories(blocked);
  EXPECT_EQ(blocked, "f/g\\h") << "stops where a folder cannot be made";
  // Leaves the temporary folder before it is removed, so later tests do not run from a deleted
  // working directory.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(FilesTest, DeleteDirectoryNeverFollowsLinks) {
  testsupport::TempDir outside;
  std::string kept = outside.WriteFile("keep.txt", "k");
  dir_.WriteFile("tree/x/y.txt", "y");
  // The link leads to a folder outside the tree. Deletion must remove the link itself and not
  // descend through it.
  ASSERT_EQ(::symlink(outside.path().c_str(), dir_.Path("tree/x/link").c_str()), 0);
  EXPECT_TRUE(util::DeleteDirectory(W(dir_.Path("tree"))));
  EXPECT_FALSE(Exists(dir_.Path("tree")));
  EXPECT_TRUE(Exists(kept));
  EXPECT_FALSE(util::DeleteFolderFiles(dir_.Path("tree")));
}

TEST_F(FilesTest, DeleteDirectoryContents) {
  // Both passes use the same folder. Files and empty subfolders go either way, but a subfolder
  // with content survives the first pass, which still returns 0.
  for (bool recursive : {false, true}) {
    dir_.WriteFile("d/file", "1");
    dir_.WriteFile("d/full/file", "2");
    dir_.MakeDir("d/empty");
    EXPECT_EQ(util::DeleteDirectoryContents(W(dir_.Path("d")), recursive), 0);
    EXPECT_TRUE(Exists(dir_.Path("d")));
    EXPECT_FALSE(Exists(dir_.Path("d/file")));
    EXPECT_FALSE(Exists(dir_.Path("d/empty")));
    EXPECT_EQ(Exists(dir_.Path("d/full/file")), !recursive);
  }
  EXPECT_EQ(util::DeleteDirectoryContents(W(dir_.Path("none")), true), -1);
}

TEST_F(FilesTest, CopyDirectory) {
  dir_.WriteFile("src/a.txt", "a");
  dir_.WriteFile("src/sub/b.txt", "b");
  dir_.WriteFile("src/.hidden", "h");
  EXPECT_EQ(util::CopyDirectory(W(dir_.Path("src")), W(dir_.Path("dst"))), 0);
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("dst/a.txt")), "a");
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("dst/sub/b.txt")), "b");
  // Names that start with a dot are left out of the copy.
  EXPECT_FALSE(Exists(dir_.Path("dst/.hidden")));
  EXPECT_EQ(util::CopyDirectory(W(dir_.Path("src")), W(dir_.Path("dst"))), EEXIST);
  // A missing source still creates the target and returns 0, so success does not prove that
  // anything was copied.
  EXPECT_EQ(util::CopyDirectory(W(dir_.Path("missing")), W(dir_.Path("made"))), 0);
  EXPECT_TRUE(util::IsDirectory(dir_.Path("made")));
  std::string file = dir_.WriteFile("plain", "x");
  EXPECT_EQ(util::CopyDirectory(W(dir_.Path("src")), W(file + "/t")), ENOTDIR);
}

TEST_F(FilesTest, CopyAndDeleteFollowNoLinksAndKeepNamesThatAreNotUtf8) {
  testsupport::TempDir outside;
  const std::string secret = outside.WriteFile("secret.txt", "not for upload");
  // The bytes 0xff and 0xfe cannot occur in UTF-8, yet Linux accepts them in names. A copy that
  // decoded and re-encoded names could lose this folder.
  const std::string odd = "bad\xff\xfe";  // a folder name that is not UTF-8
  dir_.WriteFile("src/" + odd + "/inner.log", "inner");
  dir_.WriteFile("src/plain.log", "plain");
  ASSERT_EQ(::symlink(secret.c_str(), dir_.Path("src/linked.log").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), dir_.Path("src/linked_dir").c_str()), 0);

  EXPECT_EQ(util::CopyDirectory(W(dir_.Path("src")), W(dir_.Path("dst"))), 0);
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("dst/plain.log")), "plain");
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("dst/" + odd + "/inner.log")), "inner");
  struct stat st;
  // Checked with lstat, so a recreated link would fail the test just as a copied target would.
  EXPECT_NE(::lstat(dir_.Path("dst/linked.log").c_str(), &st), 0);
  EXPECT_NE(::lstat(dir_.Path("dst/linked_dir").c_str(), &st), 0);

  EXPECT_EQ(util::DeleteDirectoryContents(W(dir_.Path("src")), true), 0);
  EXPECT_FALSE(Exists(dir_.Path("src/" + odd)));
  EXPECT_FALSE(Exists(dir_.Path("src/linked.log")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("src")));
  EXPECT_EQ(testsupport::ReadFile(secret), "not for upload");
}

TEST_F(FilesTest, HasFileNameContaining) {
  dir_.WriteFile("crash_1234.dmp", "");
  dir_.MakeDir("folder_match.dmp");
  EXPECT_TRUE(util::HasFileNameContaining(W(dir_.Path("*.dmp")), L"1234"));
  EXPECT_TRUE(util::HasFileNameContaining(W(dir_.path() + "\\*.*"), L"crash"));
  // The folder's name fits both the pattern and the text, but only files count as matches.
  EXPECT_FALSE(util::HasFileNameContaining(W(dir_.Path("*.dmp")), L"folder_match"));
  EXPECT_FALSE(util::HasFileNameContaining(W(dir_.Path("*.txt")), L"crash"));
  EXPECT_FALSE(util::HasFileNameContaining(W(dir_.Path("none/*.dmp")), L"crash"));
}

// Gives the local date as YYYYMMDD, the form of the log folder names: 8 days before 15 March 2024
// is "20240307". The buffer has room for three ints at their widest, 11 characters each, plus the
// NUL.
std::string DayName(int days_ago) {
  time_t t = std::time(nullptr) - static_cast<time_t>(days_ago) * 86400;
  struct tm local;
  localtime_r(&t, &local);
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return buf;
}

TEST_F(FilesTest, ClearOldLogs) {
  // The rows pin down the limits. Zero and negative day counts act as 7, and 45 acts as 30. A
  // folder exactly at the limit stays and one a day older goes: with 45, age 30 is kept and 31 is
  // deleted.
  struct Case {
    int days;
    int folder_age;
    bool kept;
  } cases[] = {
      {7, 7, true},   {7, 8, false}, {7, 0, true},   {0, 7, true},    {0, 8, false},
      {-5, 8, false}, {-5, 7, true}, {45, 30, true}, {45, 31, false}, {30, 31, false},
  };
  std::string logs = util::GetLogDir();
  for (const Case& c : cases) {
    std::string day = DayName(c.folder_age);
    testsupport::TempDir scratch;
    std::filesystem::create_directories(logs + day);
    std::ofstream(logs + day + "/x.log") << "x";
    util::ClearOldLogs(c.days);
    EXPECT_EQ(Exists(logs + day), c.kept) << "days " << c.days << " age " << c.folder_age;
    // Ages repeat between rows, so a folder that was kept must go before the next row starts.
    std::filesystem::remove_all(logs + day);
  }
}

TEST_F(FilesTest, ClearOldLogsTouchesOnlyDayFolders) {
  std::string logs = util::GetLogDir();
  testsupport::TempDir outside;
  std::string target = outside.WriteFile("20000101/keep.log", "k");
  // Near misses of the eight-digit form: too short, seven digits, nine digits, or a character in
  // front.
  for (const char* name : {"0x", "1abc", "2000010", "200001011", "x20000101", ".20000101"})
    std::filesystem::create_directories(logs + name);
  std::filesystem::create_directories(logs + "20000102");
  // This link sits inside a folder that is old enough to delete, while the next one has a day name
  // itself. The first goes with its folder, the second stays, and both targets survive.
  ASSERT_EQ(::symlink(outside.path().c_str(), (logs + "20000102/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside.path() + "/20000101").c_str(), (logs + "20000101").c_str()), 0);
  std::ofstream(logs + "19991231") << "a file, not a day folder";
  util::ClearOldLogs(7);
  for (const char* name : {"0x", "1abc", "2000010", "200001011", "x20000101", ".20000101"})
    EXPECT_TRUE(Exists(logs + name)) << name;
  EXPECT_FALSE(Exists(logs + "20000102")) << "an old day folder goes";
  EXPECT_TRUE(Exists(logs + "20000101")) << "a link is not a day folder";
  EXPECT_TRUE(Exists(logs + "19991231"));
  EXPECT_TRUE(Exists(target)) << "nothing behind a link is deleted";
}

}  // namespace
