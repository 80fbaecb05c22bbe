// Core dumps of a running process: the file is its owner's alone whatever the umask, and a
// dump that could not be made leaves no file behind.
#include "base/os/core_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/os/process.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  return names;
}

// Sets the umask for the scope and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteCoreDump, TheDumpIsReadableByItsOwnerOnly) {
  if (access("/usr/bin/gcore", X_OK) != 0)
    GTEST_SKIP() << "gcore (gdb) is not installed";
  testsupport::TempDir dir;
  int error = 0;
  std::shared_ptr<plat::Process> child = plat::Process::Spawn("/bin/sleep", {"60"}, &error);
  ASSERT_TRUE(child) << error;
  const std::string path = dir.Path("child.dmp");
  bool written = false;
  {
    const ScopedUmask wide_open(0);  // a file left to its creator would then be 0666
    written = plat::WriteCoreDump(child->pid(), path);
  }
  child->Kill();
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GT(st.st_size, 0);
  EXPECT_EQ(testsupport::ReadFile(path).substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"child.dmp"});  // no part file left
}

TEST(WriteCoreDump, AProcessThatIsGoneLeavesNoFile) {
  if (access("/usr/bin/gcore", X_OK) != 0)
    GTEST_SKIP() << "gcore (gdb) is not installed";
  testsupport::TempDir dir;
  int error = 0;
  std::shared_ptr<plat::Process> child = plat::Process::Spawn("/bin/true", {}, &error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(child->Wait(60000));
  EXPECT_FALSE(plat::WriteCoreDump(child->pid(), dir.Path("gone.dmp")));
  EXPECT_TRUE(Names(dir.path()).empty());
}

}  // namespace
