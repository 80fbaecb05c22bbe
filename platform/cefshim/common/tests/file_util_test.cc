#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "include/cef_file_util.h"
#include "tests/support/temp_dir.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(FileUtilTest, DeletesFilesAndFoldersAsAsked) {
  testsupport::TempDir dir;
  dir.WriteFile("file.txt", "x");
  dir.MakeDir("empty");
  dir.WriteFile("full/a.txt", "a");
  dir.WriteFile("full/sub/b.txt", "b");
  struct Case {
    const char* path;
    bool recursive;
    bool ok;
    bool gone;
  } const cases[] = {
      {"file.txt", false, true, true}, {"missing", false, true, true}, {"empty", false, true, true},
      {"full", false, false, false},   {"full", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.recursive ? " recursive" : ""));
    EXPECT_EQ(c.ok, CefDeleteFile(dir.Path(c.path), c.recursive));
    EXPECT_EQ(c.gone, !Exists(dir.Path(c.path)));
  }
  EXPECT_FALSE(CefDeleteFile("", true));
}

TEST(FileUtilTest, NeverFollowsSymbolicLinks) {
  testsupport::TempDir dir;
  const std::string kept_file = dir.WriteFile("kept/file.txt", "keep");
  dir.WriteFile("kept/sub/inner.txt", "keep");
  dir.WriteFile("doomed/own.txt", "x");
  ASSERT_EQ(0, symlink(dir.Path("kept").c_str(), dir.Path("doomed/folder-link").c_str()));
  ASSERT_EQ(0, symlink(kept_file.c_str(), dir.Path("doomed/file-link").c_str()));
  ASSERT_EQ(0, symlink(dir.Path("kept").c_str(), dir.Path("top-link").c_str()));

  // A link given as the path: the link goes, never its target's contents.
  EXPECT_TRUE(CefDeleteFile(dir.Path("top-link"), true));
  EXPECT_FALSE(Exists(dir.Path("top-link")));
  // Links inside a folder deleted recursively go as links.
  EXPECT_TRUE(CefDeleteFile(dir.Path("doomed"), true));
  EXPECT_FALSE(Exists(dir.Path("doomed")));
  EXPECT_TRUE(Exists(kept_file));
  EXPECT_TRUE(Exists(dir.Path("kept/sub/inner.txt")));
}

}  // namespace
