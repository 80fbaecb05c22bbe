/*
 * Checks that the scoped helpers change the environment and the disk only while they live. The
 * first two tests copy the old variable, open an inner scope, carry the folder's path out of it,
 * and then look for the variable's old value and a missing folder.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(TempHomeTest, PointsHomeAndXdgIntoTheFolderAndRestores) {
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  std::string root;
  {
    testsupport::TempHome home;
    root = home.home();
    EXPECT_EQ(getenv("HOME"), root);
    EXPECT_EQ(std::string(getenv("XDG_DATA_HOME")), root + "/.local/share");
    EXPECT_TRUE(std::filesystem::is_directory(home.runtime_dir()));
  }
  EXPECT_EQ(std::string(getenv("HOME") ? getenv("HOME") : ""), old_home);
  EXPECT_FALSE(std::filesystem::exists(root));
}

// A program that leaves a folder in $TMPDIR and is killed before it could remove it leaves
// nothing once the scope ends.
TEST(TempDirAsTmpTest, WhatProgramsLeaveInTmpdirGoesWithIt) {
  const char* before = getenv("TMPDIR");
  // Copied into a string, because the pointer from getenv may not survive a change to the
  // variable.
  const std::string old_tmpdir = before ? before : "";
  std::string root;
  {
    testsupport::TempDirAsTmp tmp;
    root = tmp.path();
    EXPECT_EQ(std::string(getenv("TMPDIR")), root);
    // $$ is the shell itself, so SIGKILL ends it before any cleanup could run, and the status is
    // non-zero.
    EXPECT_NE(std::system("d=$(mktemp -d) && echo x > \"$d/file\" && kill -9 $$"), 0);
    EXPECT_FALSE(std::filesystem::is_empty(root));
  }
  EXPECT_EQ(std::string(getenv("TMPDIR") ? getenv("TMPDIR") : ""), old_tmpdir);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(SysRootTest, WritesFixtureFilesUnderTheRoot) {
  testsupport::SysRoot root;
  EXPECT_EQ(std::string(getenv("PLAT_SYSROOT")), root.path());
  std::string file = root.WriteFile("/etc/machine-id", "abc\n");
  EXPECT_EQ(file, root.path() + "/etc/machine-id");
  EXPECT_EQ(testsupport::ReadFile(file), "abc\n");
}

}  // namespace
