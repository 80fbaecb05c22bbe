// The queue registry's start-up sweep and the temporary files its records are written
// through: a writer killed between writing a record and renaming it into place leaves its
// temporary file behind, which the sweep removes once the writer is gone, never before.
#include "base/os/queue_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/os/known_folder.h"
#include "tests/support/held_call.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename());
  return names;
}

std::vector<std::string> TemporaryNames(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Names(folder)) {
    if (name.find(".tmp-") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

// A child process that records itself as the creator of |name| and is held at the rename.
// Answers its pid once it is held there, or -1.
pid_t StartWriterHeldAtRename(const std::string& name) {
  return testsupport::StartChildHeldAt(testsupport::HeldCall::kRename,
                                       [&] { plat::RecordQueueCreator(name); });
}

TEST(QueueRegistrySweep, RemovesATemporaryRecordOnlyOnceItsKilledWriterIsGone) {
  testsupport::TempHome home;
  const std::string folder = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues";
  const std::string name = "send_1_held";

  pid_t writer = StartWriterHeldAtRename(name);
  ASSERT_GT(writer, 0);
  std::vector<std::string> temporary = TemporaryNames(folder);
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(temporary[0].rfind(name + ".tmp-", 0), 0u);
  EXPECT_EQ(
      testsupport::ReadFile(folder + "/" + temporary[0]).rfind(std::to_string(writer) + " ", 0),
      0u);

  // The writer still runs and may yet rename its record: the sweep leaves it alone.
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_EQ(TemporaryNames(folder), temporary);

  // Killed before its rename, the writer leaves the file for good; the sweep takes it.
  ASSERT_EQ(kill(writer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(TemporaryNames(folder), temporary);
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_TRUE(TemporaryNames(folder).empty());
  EXPECT_TRUE(Names(folder).empty());
}

TEST(QueueRegistrySweep, KeepsOtherFilesAndALiveCreatorsRecord) {
  testsupport::TempHome home;
  const std::string folder = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues";
  ASSERT_TRUE(plat::RecordQueueCreator("send_2_live"));
  // A temporary record whose line names this (running) process.
  const std::string own = "send_2_own.tmp-Ab12Cd";
  home.dir().WriteFile(folder.substr(home.home().size() + 1) + "/" + own,
                       testsupport::ReadFile(folder + "/send_2_live"));
  // Names holding ".tmp" that are not the writer's temporary files stay as before.
  home.dir().WriteFile(folder.substr(home.home().size() + 1) + "/a.tmp", "");
  home.dir().WriteFile(folder.substr(home.home().size() + 1) + "/b.tmp-toolong1", "");

  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  std::vector<std::string> names = Names(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.tmp", "b.tmp-toolong1", "send_2_live", own}));
}

// A writer killed before its line was written leaves an empty file that names no one: it
// goes only once it is old enough that no writer can still be about to rename it.
TEST(QueueRegistrySweep, RemovesAnEmptyTemporaryRecordOnlyWhenOld) {
  testsupport::TempHome home;
  const std::string folder = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues";
  const std::string relative = folder.substr(home.home().size() + 1);
  const std::string empty = home.dir().WriteFile(relative + "/send_3_x.tmp-Zz9yY8", "");
  const std::string partial = home.dir().WriteFile(relative + "/send_3_y.tmp-Qq7wW6", "1 ");

  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_EQ(Names(folder).size(), 2u);

  const time_t old = std::time(nullptr) - 2 * 60 * 60;
  for (const std::string& path : {empty, partial}) {
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_TRUE(Names(folder).empty());
}

}  // namespace
