/*
 * Runs DownloadFolder against a real folder tree on disk: page paths are resolved, then files are
 * looked up, deleted, matched against a digest, unpacked from archives and opened. The download
 * folder sits one level below a temporary folder, so whatever slips out by one step lands where
 * the test can look for it. Several tests loop over cases on the same tree, so a case has to
 * rewrite or put back what the one before it consumed. The after-check hook is static state of
 * DownloadFolder, not of one object, and has to be cleared once the operation under test has run.
 */
#include "pagehost/files/download_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pagehost/files/tests/raw_zip.h"
#include "pagehost/tests/opener_stub.h"
#include "tests/support/temp_dir.h"

namespace pagehost {
namespace {

using Use = DownloadFolder::Use;
using ziptest::BuildZip;
using ziptest::RawEntry;

// Uses lstat, so a link counts as present itself, even when its target is gone.
bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class DownloadFolderTest : public ::testing::Test {
 protected:
  DownloadFolderTest() : root_(top_.MakeDir("download")), folder_(root_) {}

  std::string Inside(const std::string& relative) const { return root_ + "/" + relative; }

  // Declaration order matters: root_ is made through top_, and folder_ is built from root_.
  testsupport::TempDir top_;  // holds the download folder and what lies outside it
  std::string root_;
  DownloadFolder folder_;
};

// One leading slash or backslash is dropped and backslashes separate like slashes, so
// "pkg\sub/b.txt" becomes "pkg/sub/b.txt". Dots are refused as a ".." component, not inside a name
// such as "v1..2.zip". None of these files is created, so resolving does not need them to exist.
TEST_F(DownloadFolderTest, PagePathTable) {
  struct Case {
    const char* page_path;
    Use use;
    std::optional<std::string> expected;  // relative to the folder; nullopt: refused
  } cases[] = {
      {"a.zip", Use::kEntry, "a.zip"},
      {"/a.zip", Use::kEntry, "a.zip"},
      {"\\a.zip", Use::kEntry, "a.zip"},
      {"pkg\\sub/b.txt", Use::kEntry, "pkg/sub/b.txt"},
      {"pkg/./b.txt", Use::kEntry, "pkg/b.txt"},
      {"pkg/", Use::kEntry, "pkg"},
      {"v1..2.zip", Use::kEntry, "v1..2.zip"},
      {"", Use::kFileOrFolder, ""},
      {"/", Use::kFileOrFolder, ""},
      {"", Use::kEntry, std::nullopt},
      {"/", Use::kEntry, std::nullopt},
      {".", Use::kEntry, std::nullopt},
      {"//etc/passwd", Use::kFileOrFolder, std::nullopt},
      {"../x", Use::kFileOrFolder, std::nullopt},
      {"/../x", Use::kEntry, std::nullopt},
      {"a/../../x", Use::kEntry, std::nullopt},
      {"a\\..\\..\\x", Use::kEntry, std::nullopt},
      {"..", Use::kFileOrFolder, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_path);
    std::optional<std::string> got = folder_.Resolve(c.page_path, c.use);
    if (!c.expected) {
      EXPECT_FALSE(got) << *got;
    } else {
      // Stops the test before the empty optional would be read below.
      ASSERT_TRUE(got);
      EXPECT_EQ(root_ + "/" + *c.expected, *got);
    }
  }
  // The explicit length keeps the zero byte; without it the string would end at "a", which is an
  // acceptable name.
  EXPECT_FALSE(folder_.Resolve(std::string("a\0b", 3), Use::kEntry));
}

TEST_F(DownloadFolderTest, ExistsAndDeleteStayInsideAndNeverFollowLinks) {
  top_.WriteFile("outside/secret.txt", "s");
  top_.WriteFile("download/pkg/inner/f.txt", "f");
  top_.WriteFile("download/one.txt", "1");
  // Two kinds of link are covered: a folder link in the middle of a path, and a file link as its
  // last component.
  ASSERT_EQ(0, symlink(top_.Path("outside").c_str(), Inside("out").c_str()));
  ASSERT_EQ(0, symlink(top_.Path("outside/secret.txt").c_str(), Inside("to_secret").c_str()));

  // value_or turns a refusal into a plain mismatch instead of a read of an empty optional.
  EXPECT_EQ(Inside("one.txt"), folder_.Exists("/one.txt").value_or(""));
  EXPECT_EQ(Inside("pkg"), folder_.Exists("pkg").value_or(""));
  EXPECT_EQ(root_ + "/", folder_.Exists("").value_or(""));
  EXPECT_FALSE(folder_.Exists("missing.txt"));
  EXPECT_FALSE(folder_.Exists("one.txt/below"));
  EXPECT_FALSE(folder_.Exists("out/secret.txt"));
  EXPECT_FALSE(folder_.Exists("to_secret"));
  EXPECT_FALSE(folder_.Exists("../outside/secret.txt"));

  EXPECT_FALSE(folder_.Delete(""));
  EXPECT_FALSE(folder_.Delete("/"));
  EXPECT_FALSE(folder_.Delete("out/secret.txt"));
  // The link itself lies inside the folder, yet deleting it is refused too.
  EXPECT_FALSE(folder_.Delete("to_secret"));
  EXPECT_FALSE(folder_.Delete("../outside/secret.txt"));
  EXPECT_FALSE(folder_.Delete("missing.txt"));
  EXPECT_TRUE(Present(top_.Path("outside/secret.txt")));

  // The folder still holds inner/f.txt, so this also shows that deletion takes the contents along.
  EXPECT_TRUE(folder_.Delete("\\pkg"));
  EXPECT_FALSE(Present(Inside("pkg")));
  EXPECT_TRUE(folder_.Delete("one.txt"));
  EXPECT_FALSE(Present(Inside("one.txt")));
  EXPECT_TRUE(Present(root_));
}

TEST_F(DownloadFolderTest, PrecheckComparesTheLowerCaseDigestExactly) {
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";  // "abc"
  struct Case {
    const char* what;
    const char* page_path;
    std::string md5;
    DownloadFolder::Precheck expected;
    bool file_stays;
  } cases[] = {
      {"matching digest", "/d/f.bin", md5, DownloadFolder::Precheck::kPresent, true},
      {"upper-case digest", "d/f.bin", "900150983CD24FB0D6963F7D28E17F72",
       DownloadFolder::Precheck::kFetch, false},
      {"other digest", "d/f.bin", std::string(32, '0'), DownloadFolder::Precheck::kFetch, false},
      {"no digest", "d/f.bin", "", DownloadFolder::Precheck::kFetch, false},
      {"missing file", "d/other.bin", md5, DownloadFolder::Precheck::kFetch, true},
      {"a folder", "d", md5, DownloadFolder::Precheck::kFetch, true},
      {"leaving the folder", "../d/f.bin", md5, DownloadFolder::Precheck::kRefused, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, because a digest that does not match deletes it.
    const std::string file = top_.WriteFile("download/d/f.bin", "abc");
    std::string full;
    EXPECT_EQ(c.expected, folder_.PrepareDownload(c.page_path, c.md5, &full));
    if (c.expected == DownloadFolder::Precheck::kPresent) {
      EXPECT_EQ(file, full);
    }
    EXPECT_EQ(c.file_stays, Present(file));
  }
  // A digest of a file outside, reached through a link, is never taken.
  top_.WriteFile("outside/f.bin", "abc");
  ASSERT_EQ(0, symlink(top_.Path("outside").c_str(), Inside("link").c_str()));
  std::string full;
  // The file outside has the very content md5 stands for, so the link is the sole reason for the
  // refusal.
  EXPECT_EQ(DownloadFolder::Precheck::kRefused, folder_.PrepareDownload("link/f.bin", md5, &full));
  EXPECT_TRUE(Present(top_.Path("outside/f.bin")));
}

TEST_F(DownloadFolderTest, UnzipsFoldersAndFilesIntoTheTarget) {
  top_.WriteFile("download/pkg.zip",
                 BuildZip({ziptest::FolderEntry("a/"), {"a/b.txt", "bee"}, {"c\\d.txt", "dee"}}));
  std::string text;
  EXPECT_EQ(0, folder_.Unzip("/pkg.zip", "out\\x", &text));
  EXPECT_EQ(Inside("out/x"), text);
  EXPECT_EQ("bee", testsupport::ReadFile(Inside("out/x/a/b.txt")));
  EXPECT_EQ("dee", testsupport::ReadFile(Inside("out/x/c/d.txt")));

  // text still holds the path from the successful call, so finding "error" shows that a failure
  // overwrites it.
  EXPECT_EQ(-1, folder_.Unzip("missing.zip", "out", &text));
  EXPECT_EQ("error", text);
  EXPECT_EQ(-1, folder_.Unzip("../pkg.zip", "out", &text));
  EXPECT_EQ(-1, folder_.Unzip("pkg.zip", "../out", &text));
  EXPECT_FALSE(Present(top_.Path("out")));
}

TEST_F(DownloadFolderTest, UnzipRefusesEntriesLeavingTheTarget) {
  const std::string outside = top_.MakeDir("outside");
  struct Case {
    const char* name;
  } cases[] = {{"../x"}, {"/abs"}, {"a\\..\\..\\x"}, {"a/../../../outside/y"}, {"..\\z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good entry comes first: it is unpacked and stays, although the second one makes the
    // whole call fail.
    top_.WriteFile("download/slip.zip", BuildZip({{"ok.txt", "fine"}, {c.name, "evil"}}));
    std::string text;
    EXPECT_EQ(-1, folder_.Unzip("slip.zip", "t", &text));
    EXPECT_EQ("error", text);
    EXPECT_EQ("fine", testsupport::ReadFile(Inside("t/ok.txt")));
  }
  // Where the names would land if followed from download/t: "../x" gives download/x, and
  // "a/../../../outside/y" climbs from t/a through t and download to the top, giving outside/y.
  for (const char* path : {"x", "abs", "z", "outside/y", "download/x", "download/z"})
    EXPECT_FALSE(Present(top_.Path(path))) << path;
  EXPECT_FALSE(Present("/abs"));

  // A link placed inside the target is not followed by a later entry.
  ASSERT_EQ(0, symlink(outside.c_str(), Inside("t/link").c_str()));
  top_.WriteFile("download/through.zip", BuildZip({{"link/y.txt", "evil"}}));
  std::string text;
  EXPECT_EQ(-1, folder_.Unzip("through.zip", "t", &text));
  EXPECT_FALSE(Present(top_.Path("outside/y.txt")));
}

TEST_F(DownloadFolderTest, UnzipReportsDamagedEntriesAndRemovesThem) {
  RawEntry bad{"bad.txt", std::string(3000, 'q')};
  bad.wrong_crc = true;
  top_.WriteFile("download/bad.zip", BuildZip({{"good.txt", "g"}, bad}));
  std::string text;
  // An empty target unpacks into the download folder itself. Unlike passing the size bound, a
  // damaged entry leaves the good ones in place.
  EXPECT_EQ(-1, folder_.Unzip("bad.zip", "", &text));
  EXPECT_EQ("g", testsupport::ReadFile(Inside("good.txt")));
  EXPECT_FALSE(Present(Inside("bad.txt")));
}

TEST_F(DownloadFolderTest, UnzipStopsPastItsBoundAndLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    uint64_t limit;  // 0: the default bound
  } cases[] = {
      // 8 MiB of zeros from an archive of a few KB: past 100 times the archive.
      {"zeros", {{"a.txt", "first"}, {"d/zeros.bin", std::string(8 << 20, '\0')}}, 0},
      // An ordinary package under a bound set low.
      {"low", {{"a.txt", "first"}, ziptest::FolderEntry("d/"), {"d/b.txt", "second"}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    top_.WriteFile("download/big.zip", BuildZip(c.entries));
    // A separate object, so the limit set here does not carry over to folder_ below.
    DownloadFolder folder(root_);
    folder.SetUnzipLimit(c.limit);
    std::string text;
    EXPECT_EQ(-1, folder.Unzip("big.zip", "new/out", &text));
    EXPECT_EQ("error", text);
    // Checks the parent, not just "new/out": both levels were made by the unpacking. In the "low"
    // case "first" fits with 5 bytes and "second" brings the total to 11, past 8, so a file
    // already unpacked has to go as well.
    EXPECT_FALSE(Present(Inside("new"))) << "what the unpacking made stays";
  }
  // Entries sharing one entry's data: refused before anything is written.
  RawEntry repeat;
  // Index of the entry whose data is shared, here big.txt.
  repeat.repeat_of = 0;
  top_.WriteFile("download/shared.zip",
                 BuildZip({{"big.txt", std::string(1 << 20, 'z')}, repeat, repeat}));
  std::string text;
  EXPECT_EQ(-1, folder_.Unzip("shared.zip", "s", &text));
  EXPECT_FALSE(Present(Inside("s/big.txt")));
}

// After the check, the folder on the way is swapped for a link to a folder outside: the
// operation still acts on what was checked.
TEST_F(DownloadFolderTest, DeleteAndDigestActOnWhatWasChecked) {
  struct Case {
    const char* what;
    std::function<void(DownloadFolder&)> run;
  } cases[] = {
      {"delete", [](DownloadFolder& f) { EXPECT_TRUE(f.Delete("sub/f.txt")); }},
      {"digest mismatch deletes",
       [](DownloadFolder& f) {
         std::string path;
         // "00" cannot equal a 32-digit digest, so the mismatch path is certain.
         EXPECT_EQ(DownloadFolder::Precheck::kFetch, f.PrepareDownload("sub/f.txt", "00", &path));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    top_.WriteFile("download/sub/f.txt", "inside");
    top_.WriteFile("outside/f.txt", "outside");
    // Runs between the check and the action. Afterwards sub/f.txt leads to the file outside, while
    // the checked file is at moved/f.txt. The hook can succeed just once per setup, since a second
    // rename would put a link over the folder "moved".
    DownloadFolder::SetAfterCheckHookForTesting([this] {
      ASSERT_EQ(0, rename(Inside("sub").c_str(), Inside("moved").c_str()));
      ASSERT_EQ(0, symlink(top_.Path("outside").c_str(), Inside("sub").c_str()));
    });
    c.run(folder_);
    DownloadFolder::SetAfterCheckHookForTesting(nullptr);
    EXPECT_EQ("outside", testsupport::ReadFile(top_.Path("outside/f.txt")));
    EXPECT_FALSE(Present(Inside("moved/f.txt")));
    // Puts the tree back so the next round can create a real "sub". rmdir needs "moved" to be
    // empty, which holds once the checked file is deleted.
    ASSERT_EQ(0, unlink(Inside("sub").c_str()));
    ASSERT_EQ(0, rmdir(Inside("moved").c_str()));
  }
  // A matching digest is the checked file's, not the one the link points to.
  top_.WriteFile("download/sub/f.txt", "inside");
  top_.WriteFile("outside/f.txt", "outside");
  DownloadFolder::SetAfterCheckHookForTesting([this] {
    ASSERT_EQ(0, rename(Inside("sub").c_str(), Inside("moved").c_str()));
    ASSERT_EQ(0, symlink(top_.Path("outside").c_str(), Inside("sub").c_str()));
  });
  std::string path;
  // MD5 of "outside".
  const DownloadFolder::Precheck got =
      folder_.PrepareDownload("sub/f.txt", "c30163615770c8b2b8873288e828de41", &path);
  DownloadFolder::SetAfterCheckHookForTesting(nullptr);
  // Reading the digest through the path again would have hashed "outside", matched, and given
  // kPresent.
  EXPECT_EQ(DownloadFolder::Precheck::kFetch, got);
  EXPECT_EQ("outside", testsupport::ReadFile(top_.Path("outside/f.txt")));
}

TEST_F(DownloadFolderTest, OpenStartsTheDesktopOpenerOnlyForFilesInside) {
  OpenerStub opener;
  top_.WriteFile("download/doc file.pdf", "%PDF");
  top_.WriteFile("outside/x.pdf", "%PDF");
  ASSERT_EQ(0, symlink(top_.Path("outside/x.pdf").c_str(), Inside("x.pdf").c_str()));
  // "/etc/passwd" loses its leading slash and so means etc/passwd inside the folder, which does
  // not exist. "x.pdf" is a link inside the folder.
  for (const char* refused : {"", "/", "../outside/x.pdf", "x.pdf", "missing.pdf", "/etc/passwd"})
    EXPECT_FALSE(folder_.Open(refused)) << refused;
  EXPECT_TRUE(folder_.Open("/doc file.pdf"));
  // The exact comparison also shows that no refused path reached the opener and that the name with
  // a space arrived as one argument.
  EXPECT_EQ("[" + Inside("doc file.pdf") + "]\n", opener.WaitForOpened(5000));
}

}  // namespace
}  // namespace pagehost
