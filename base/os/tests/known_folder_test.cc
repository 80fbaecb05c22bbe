#include "base/os/known_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/os/program_dir.h"
#include "base/os/sys_path.h"
#include "tests/support/temp_dir.h"

namespace {

using plat::KnownFolder;

TEST(KnownFolderTest, FollowsHomeAndXdg) {
  testsupport::TempHome home;
  struct Case {
    KnownFolder folder;
    std::string expected;
  } cases[] = {
      {KnownFolder::kHome, home.home()},
      {KnownFolder::kRoamingAppData, home.data_home()},
      {KnownFolder::kLocalAppData, home.state_home()},
      {KnownFolder::kDesktop, home.desktop_dir()},
      {KnownFolder::kPrograms, home.data_home() + "/applications"},
      {KnownFolder::kRuntime, home.runtime_dir() + "/Tutorly_Vararor"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::knownFolder(c.folder), c.expected) << static_cast<int>(c.folder);
}

TEST(KnownFolderTest, DefaultsBelowHomeWhenXdgIsUnsetOrRelative) {
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  env.Unset("XDG_DATA_HOME");
  env.Set("XDG_STATE_HOME", "relative/state");
  env.Unset("XDG_DESKTOP_DIR");
  env.Unset("XDG_RUNTIME_DIR");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kRoamingAppData), home.home() + "/.local/share");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kLocalAppData), home.home() + "/.local/state");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kDesktop), home.home() + "/Desktop");
  home.dir().WriteFile(
      ".config/user-dirs.dirs",
      "# written by xdg-user-dirs-update\r\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\r\n");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kDesktop), home.home() + "/Schreibtisch");
  std::string runtime = plat::knownFolder(KnownFolder::kRuntime);
  EXPECT_EQ(runtime, "/tmp/Tutorly_Vararor-" + std::to_string(getuid()));
}

TEST(KnownFolderTest, CreatesPrivateFolders) {
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  env.Set("XDG_DATA_HOME", home.home() + "/new/data");
  std::string path = plat::knownFolder(KnownFolder::kRoamingAppData, true);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(plat::knownFolder(KnownFolder::kRuntime).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(KnownFolderTest, RefusesARuntimeFolderThatIsALink) {
  testsupport::TempHome home;
  testsupport::TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home.runtime_dir() + "/Tutorly_Vararor").c_str()),
            0);
  EXPECT_EQ(plat::knownFolder(KnownFolder::kRuntime), "");
}

TEST(KnownFolderTest, TempEndsInSlash) {
  testsupport::ScopedEnv env;
  env.Set("TMPDIR", "/var/tmp/");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kTemp), "/var/tmp/");
  env.Unset("TMPDIR");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kTemp), "/tmp/");
}

TEST(KnownFolderTest, ProgramFolderOverride) {
  std::string real = plat::ProgramDir();
  EXPECT_EQ(plat::ProgramPath().substr(0, real.size() + 1), real + "/");
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", "/opt/tutorly/");
  EXPECT_EQ(plat::knownFolder(KnownFolder::kProgram), "/opt/tutorly");
}

TEST(SysPathTest, PrefixesTheSystemRoot) {
  testsupport::ScopedEnv env;
  env.Unset("PLAT_SYSROOT");
  EXPECT_EQ(plat::sysPath("/proc/meminfo"), "/proc/meminfo");
  testsupport::SysRoot root;
  EXPECT_EQ(plat::sysPath("/proc/meminfo"), root.path() + "/proc/meminfo");
  root.WriteFile("/sys/class/net/eth0/address", "52:54:00:12:34:56\n");
  EXPECT_EQ(plat::ReadSysLine("/sys/class/net/eth0/address"), "52:54:00:12:34:56");
  EXPECT_EQ(plat::ListSysDir("/sys/class/net"), std::vector<std::string>{"eth0"});
  std::string text;
  EXPECT_FALSE(plat::ReadSysFile("/proc/missing", &text));
}

}  // namespace
