// The Downloader, DB and Sys objects in the real pagehost under real pages: pcb_host
// (tests/support) runs the browser side in a temporary HOME and records the messages; the
// pages are in tests/e2e/pages/bridges_files.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pagehost/files/tests/raw_zip.h"
#include "pagehost/tests/opener_stub.h"
#include "pagehost/tests/pcb_page_test.h"
#include "tests/support/temp_dir.h"

namespace {

void Put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class BridgesFilesQtTest : public PcbPageTest {
 protected:
  BridgesFilesQtTest() {
    program_.WriteFile("config.json", R"({"cache":"BfCache"})");
    download_ = home_.Path(".local/share/BfCache/download/");
    std::filesystem::create_directories(download_);
  }

  int Run(const std::string& page, const std::vector<std::string>& extra = {}) {
    return RunPage("bridges_files/" + page, extra);
  }
  std::string Script(const std::string& json) const { return out_.WriteFile("script.json", json); }

  std::string download_;
};

TEST_F(BridgesFilesQtTest, DatabaseRowsArriveBeforeTheirCompletion) {
  const char kAttached[] = "/tmp/tutorly-bridges-files-attach.db";
  std::remove(kAttached);
  ASSERT_EQ(Run("db.html"), 0) << Record();
  EXPECT_TRUE(Present(home_.Path(".local/share/BfCache/database/page.db")));
  EXPECT_FALSE(Present(home_.Path(".local/share/BfCache/x")));
  EXPECT_FALSE(Present(kAttached));
}

// The page is closed as soon as it has handed over its last write: pagehost lets that write
// finish before it ends, instead of ending with it queued or half done.
TEST_F(BridgesFilesQtTest, APagesLastWriteOutlivesItsClose) {
  ASSERT_EQ(Run("db_last_write.html"), 0) << Record();
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(home_.Path(".local/share/BfCache/database/last.db").c_str(),
                                       &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr))
      << sqlite3_errmsg(db);
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(count));
  EXPECT_EQ(20000, sqlite3_column_int(count, 0));
  sqlite3_finalize(count);
  sqlite3_close(db);
}

TEST_F(BridgesFilesQtTest, PresentFileWithItsDigestIsNotDownloadedAgain) {
  Put(download_ + "have.bin", "abc");
  const std::string script = Script(R"({"replies": [
    {"on": "msg_download_file", "name": "msg_download_file_progress",
     "args": ["http://127.0.0.1:1/new.bin", true, 5, 10, 1]},
    {"on": "msg_download_file", "name": "msg_download_file_progress",
     "args": ["http://127.0.0.1:1/new.bin", false, 0, "finished-path"]}]})");
  ASSERT_EQ(Run("download.html", {"--script=" + script}), 0) << Record();
  const std::string record = Record();
  // Only the missing file went to the browser, with the path as the page gave it.
  EXPECT_EQ(record.find("have.bin\",\"/have.bin"), std::string::npos) << record;
  EXPECT_NE(record.find(R"({"from":"page","name":"msg_download_file","args":)"
                        R"(["http://127.0.0.1:1/new.bin","/sub/new.bin","",60000]})"),
            std::string::npos)
      << record;
  EXPECT_EQ(record.find("msg_download_file\""), record.rfind("msg_download_file\"")) << record;
  EXPECT_FALSE(Present(download_ + "have.bin"));
}

TEST_F(BridgesFilesQtTest, OpenReachesTheDesktopOnlyForFilesInside) {
  OpenerStub opener;
  Put(download_ + "doc.txt", "doc");
  Put(home_.Path(".local/share/BfCache/outside.txt"), "outside");
  ASSERT_EQ(0, symlink(home_.Path(".local/share/BfCache/outside.txt").c_str(),
                       (download_ + "link.txt").c_str()));
  ASSERT_EQ(Run("open.html"), 0) << Record();
  // Only the file inside went to the opener, as one argument.
  EXPECT_EQ("[" + download_ + "doc.txt]\n", opener.WaitForOpened(5000));
}

TEST_F(BridgesFilesQtTest, ZipSlipArchiveWritesNothingOutside) {
  Put(download_ + "slip.zip", ziptest::BuildZip({{"ok.txt", "fine"},
                                                 {"../escape.txt", "evil"},
                                                 {"/tmp/tutorly-bridges-files-abs.txt", "evil"},
                                                 {"a\\..\\..\\x.txt", "evil"},
                                                 {"a/../../../escape2.txt", "evil"}}));
  ASSERT_EQ(Run("zipslip.html"), 0) << Record();
  EXPECT_EQ("fine", testsupport::ReadFile(download_ + "t/ok.txt"));
  for (const std::string& path :
       {download_ + "escape.txt", download_ + "x.txt",
        home_.Path(".local/share/BfCache/escape2.txt"),
        home_.Path(".local/share/BfCache/escape.txt"),
        std::string("/tmp/tutorly-bridges-files-abs.txt"), download_ + "t/tmp"}) {
    EXPECT_FALSE(Present(path)) << path;
  }
}

TEST_F(BridgesFilesQtTest, UnzipOnOnePageDoesNotHoldAnother) {
  // The probe pagehost waits 10 ms after each entry: 300 entries keep page A's unzip going
  // for at least 3 s, however fast the machine.
  std::vector<ziptest::RawEntry> entries;
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "line " + std::to_string(i) + " of a lesson page\n";
  for (int i = 0; i < 300; ++i)
    entries.push_back({"d" + std::to_string(i / 30) + "/f" + std::to_string(i) + ".txt", text});
  Put(download_ + "big.zip", ziptest::BuildZip(entries));
  // The pages' markers to each other: B is calling, A is done.
  Put(download_ + "mark.zip", ziptest::BuildZip({{"m.txt", "here"}}));
  ASSERT_EQ(RunPage("bridges_files/unzip_a.html",
                    {"--second-page=bridges_files/unzip_b.html", "--timeout-s=150"},
                    ProgramDir() + "/pagehost_probe"),
            0)
      << Record();
  const std::string record = Record();
  const std::vector<long long> a = TitleNumbers(record, "A-UNZIP ");
  const std::vector<long long> b = TitleNumbers(record, "B-DONE ");
  ASSERT_EQ(2u, a.size()) << record;
  ASSERT_EQ(6u, b.size()) << record;
  const long long unzip_ms = a[1] - a[0];
  // Page B called on before and after page A's unpacking (the markers make it so), and one
  // of its calls started and ended inside it (to the clock's millisecond): B was answered
  // while A's unzip ran.
  EXPECT_LT(b[0], a[0]) << record;
  EXPECT_GT(b[1], a[1]) << record;
  EXPECT_LE(a[0], b[4]) << record;
  EXPECT_LE(b[4], b[5]) << record;
  EXPECT_LE(b[5], a[1]) << record;
  // No call of B waited for A's unzip to end.
  EXPECT_LT(b[2], unzip_ms / 2) << record;
  EXPECT_TRUE(Present(download_ + "big/d9/f299.txt"));
}

TEST_F(BridgesFilesQtTest, SystemDiskIsTheRootFileSystemInMegabytes) {
  // A private tmpfs of 64 MiB stands for the system root.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no private mount namespace here";
  testsupport::TempDir root;
  ASSERT_EQ(0, mount("tmpfs", root.path().c_str(), "tmpfs", 0, "size=64m"));
  Put(root.Path("used.bin"), std::string(3 << 20, 'u'));
  testsupport::ScopedEnv env;
  env.Set("PLAT_SYSROOT", root.path());
  const int result = Run("system.html");
  struct statvfs fs;
  ASSERT_EQ(0, statvfs(root.path().c_str(), &fs));
  umount2(root.path().c_str(), MNT_DETACH);
  ASSERT_EQ(result, 0) << Record();
  const double mb = static_cast<double>(fs.f_frsize) / 1048576.0;
  EXPECT_EQ((std::vector<long long>{static_cast<long long>(fs.f_blocks * mb),
                                    static_cast<long long>(fs.f_bavail * mb)}),
            TitleNumbers(Record(), "DISK "));
  EXPECT_EQ(64, static_cast<long long>(fs.f_blocks * mb));
}

}  // namespace
